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
    // Stays on one line and shrinks its font down to `minScale` of its size when the width it
    // is given is too small for the text.
    TextLabel* shrinking(double minScale);
    // Sets the text and fits it to the current width.
    void setFittedText(const QString& text);

    // A shrinking label asks for the width of its text at full size and accepts any less.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    double points_ = 0;  // the font size as set, before any shrinking
    double minScale_ = 1;
};

}  // namespace quillon::ui::widgets
