#pragma once
// The pages' text: plain text (a tag in it shows as the characters it is), the UI font at a
// size and weight, one colour.
#include <QLabel>

namespace quillon::ui::widgets {

class TextLabel : public QLabel {
public:
    TextLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent = nullptr);

    // Wraps at the width it is given, never eliding; `selectable` lets the user select it.
    TextLabel* wrapping(bool selectable = false);
    // Extra space between letters, in points.
    TextLabel* spaced(double letterSpacing);
    void setColor(const QColor& color);
};

}  // namespace quillon::ui::widgets
