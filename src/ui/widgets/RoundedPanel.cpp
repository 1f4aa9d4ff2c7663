/*
 * Paints the fill and then the border over it from the stored values; the shadow is left to a Qt
 * graphics effect on the whole widget.
 */
#include "ui/widgets/RoundedPanel.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

namespace quillon::ui::widgets {

RoundedPanel::RoundedPanel(double radius, const QColor& fill, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill) {}

void RoundedPanel::setBorder(const QColor& color, double width) {
    border_ = color;
    borderWidth_ = width;
    update();
}

void RoundedPanel::setShadow(const QColor& color, double blur, double dy) {
    // A widget holds one effect: setGraphicsEffect() deletes the earlier one, so a second call
    // replaces the shadow.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(color);
    shadow->setBlurRadius(blur);
    shadow->setOffset(0, dy);
    setGraphicsEffect(shadow);
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    if (borderWidth_ > 0) {
        p.setPen(QPen(border_, borderWidth_));
        p.setBrush(Qt::NoBrush);
        // The pen straddles its path, so a border of 2 moves in by 1 to stay whole inside the
        // widget.
        const double inset = borderWidth_ / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_, radius_);
    }
}

}  // namespace quillon::ui::widgets
