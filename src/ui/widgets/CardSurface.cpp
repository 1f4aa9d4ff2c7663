/*
 * Paints a rounded fill with a thin border over it, while a graphics effect attached at
 * construction draws the shadow around the result.
 */
#include "ui/widgets/CardSurface.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::ui::widgets {

using feedback::Palette::cardFill;
using feedback::Palette::hairline;
using feedback::widgets::toQColor;

CardSurface::CardSurface(double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(toQColor(feedback::colorFromHex("#2B3927", 0.08)));
    shadow->setBlurRadius(22);
    shadow->setOffset(0, 9);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
}

void CardSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Without this the default pen would outline the fill as well.
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(cardFill()));
    p.drawRoundedRect(r, radius_, radius_);
    // The border is centred on the edge: half of its width lies outside and is clipped away.
    QPen border(toQColor(hairline().withAlpha(hairline().alpha * 0.7)), 0.5);
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    p.setPen(border);
    // The border pass must not fill again: a second coat of the translucent colour would make the
    // card more opaque.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius_, radius_);
}

}  // namespace quillon::ui::widgets
