/*
 * Draws a push button entirely by hand, leaving clicks and the held state to QPushButton. The
 * fill, the optional outline and the title all come from the stored colours at each repaint.
 */
#include "feedback/widgets/PillButton.h"

#include <QPainter>

#include "feedback/widgets/FloatingWindow.h"

namespace quillon::feedback::widgets {

PillButton::PillButton(const QString& title, const Rgba& base, const Rgba& pressed, const Rgba& titleColor,
                       QWidget* parent)
    : QPushButton(title, parent), base_(base), pressed_(pressed), titleColor_(titleColor) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(uiFont(14));
    setCursor(Qt::PointingHandCursor);
}

void PillButton::setOutline(const Rgba& colour, double width) {
    outline_ = colour;
    outlineWidth_ = width;
    update();
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Scales about the centre by moving it to the origin and back, so a held 100 x 40 pill is
    // drawn 98 x 39.2. The transform stays on the painter, so the outline and title shrink too,
    // while the widget's geometry does not change.
    if (isDown()) {
        p.translate(r.center());
        p.scale(0.98, 0.98);
        p.translate(-r.center());
    }
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(isDown() ? pressed_ : base_));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (outlineWidth_ > 0) {
        // Stroked inside the bounds so the whole line shows.
        const QRectF inner = r.adjusted(outlineWidth_ / 2, outlineWidth_ / 2, -outlineWidth_ / 2, -outlineWidth_ / 2);
        p.setPen(QPen(toQColor(outline_), outlineWidth_));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    }
    p.setPen(toQColor(titleColor_));
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
}

}  // namespace quillon::feedback::widgets
