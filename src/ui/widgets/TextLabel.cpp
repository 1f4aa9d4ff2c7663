#include "ui/widgets/TextLabel.h"

#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

TextLabel::TextLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent)
    : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setFont(feedback::widgets::uiFont(points, weight));
    setColor(color);
}

TextLabel* TextLabel::wrapping(bool selectable) {
    setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (selectable) setTextInteractionFlags(Qt::TextSelectableByMouse);
    return this;
}

TextLabel* TextLabel::spaced(double letterSpacing) {
    QFont f = font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    setFont(f);
    return this;
}

void TextLabel::setColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    setPalette(pal);
}

}  // namespace quillon::ui::widgets
