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

void wrapToWidth(QLabel* label, QSizePolicy::Policy vertical) {
    label->setWordWrap(true);
    // A size policy set anew drops the height-for-width that wrapping turned on; a layout then
    // gives the label the lines of its preferred width instead of those of its real width.
    QSizePolicy policy(QSizePolicy::Expanding, vertical);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
}

}  // namespace quillon::ui::widgets
