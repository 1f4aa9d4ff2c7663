#include "ui/widgets/PlainLabel.h"

#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

QLabel* plainLabel(const QString& text, const QFont& font, const feedback::Rgba& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, feedback::widgets::toQColor(colour));
    label->setPalette(pal);
    return label;
}

}  // namespace quillon::ui::widgets
