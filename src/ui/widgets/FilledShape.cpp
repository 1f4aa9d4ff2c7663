/*
 * Paints one rounded rectangle behind whatever the caller lays over it. The setters only store
 * their values and request a repaint; paintEvent() derives the geometry from the current size each
 * time.
 */
#include "ui/widgets/FilledShape.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace quillon::ui::widgets {

FilledShape::FilledShape(QBrush fill, double radius, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), radius_(radius) {}

void FilledShape::setFill(QBrush fill) {
    fill_ = std::move(fill);
    update();
}

void FilledShape::setOutline(QColor color, double width) {
    outline_ = color;
    outlineWidth_ = width;
    update();
}

void FilledShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so half its width would fall outside the widget. An outline
    // of 2 insets the shape by 1.
    const double inset = outline_ ? outlineWidth_ / 2 : 0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // A negative radius means a capsule: 100 by 40 without an outline gets 20.
    const double radius = radius_ < 0 ? std::min(r.width(), r.height()) / 2 : radius_;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    QBrush fill = fill_;
    // A gradient fill must be linear, as the cast below takes it for one.
    if (fill.gradient()) {
        // Gradients are given in unit coordinates; stretch them over the shape.
        QLinearGradient g(*static_cast<const QLinearGradient*>(fill.gradient()));
        // In a shape 200 wide starting at 0, a start x of 0.5 becomes 100.
        g.setStart(r.left() + g.start().x() * r.width(), r.top() + g.start().y() * r.height());
        g.setFinalStop(r.left() + g.finalStop().x() * r.width(), r.top() + g.finalStop().y() * r.height());
        fill = QBrush(g);
    }
    p.fillPath(path, fill);
    if (outline_) {
        p.setPen(QPen(*outline_, outlineWidth_));
        p.drawPath(path);
    }
}

}  // namespace quillon::ui::widgets
