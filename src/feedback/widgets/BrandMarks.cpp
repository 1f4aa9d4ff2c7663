/*
 * Paints the round brand mark in two forms, into an image and as a widget, and the gradient ground
 * behind the main window's views. Both marks are built alike: a diagonal three-stop gradient, a
 * thin rim and a tilted white highlight from the shared drawHighlight(). Their measures are
 * fractions of the size, so the proportions hold at any scale, while the rims never get thinner
 * than 0.5.
 */
#include "feedback/widgets/BrandMarks.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::feedback::widgets {

namespace {

// The tilted white highlight, an ellipse `w` x `h` centred at `centre`, turned by `degrees`
// (positive turns clockwise on screen).
void drawHighlight(QPainter& p, QPointF centre, double w, double h, double degrees, double alpha) {
    // Moving the origin before turning makes the ellipse spin about its own centre; save and
    // restore keep the transform out of the caller's later drawing.
    p.save();
    p.translate(centre);
    p.rotate(degrees);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(grey(1, alpha)));
    p.drawEllipse(QRectF(-w / 2, -h / 2, w, h));
    p.restore();
}

}  // namespace

QImage logoImage(bool active, int size) {
    const double s = size;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF oval(0.08 * s, 0.08 * s, 0.84 * s, 0.84 * s);
    QPainterPath path;
    path.addEllipse(oval);
    // The clip stays on for the rest of the drawing, so only the inner half of the outline stroked
    // along this path shows: at size 24 the pen is 0.84 wide and 0.42 of it remains.
    p.setClipPath(path);
    // The gradient runs at -45 degrees: from the top left down to the bottom right.
    QLinearGradient g(oval.topLeft(), oval.bottomRight());
    g.setColorAt(0, toQColor(Palette::appKitMarkLight()));
    g.setColorAt(0.5, active ? QColor(52, 199, 89) : toQColor(Palette::appKitBrand()));
    g.setColorAt(1, toQColor(Palette::appKitMarkDeep()));
    p.fillPath(path, g);
    p.setPen(QPen(toQColor(Palette::appKitMarkDeep().withAlpha(0.18)), std::max(0.035 * s, 0.5)));
    p.drawPath(path);
    // The highlight's rectangle (0.27s, 0.62s, 0.26s, 0.16s) counted from the bottom.
    drawHighlight(p, QPointF(0.40 * s, s - 0.70 * s), 0.26 * s, 0.16 * s, 20, 0.42);
    return image;
}

PeaMark::PeaMark(double size, bool glow, bool error, QWidget* parent)
    : QWidget(parent), size_(size), glow_(glow), error_(error) {
    setAccessibleName("Quillon");
    // The halo's radius is 0.5 + 0.42 = 0.92 of the size, hence 1.84 across. Size 30 with a glow
    // needs 55.2, rounded up to 56.
    const int frame = static_cast<int>(std::ceil(size * (glow ? 1.84 : 1)));
    setFixedSize(frame, frame);
}

void PeaMark::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size_;
    const QPointF c(width() / 2.0, height() / 2.0);
    const QRectF circle(c.x() - s / 2, c.y() - s / 2, s, s);
    const Rgba glowColour = error_ ? Palette::failure() : Palette::markMid();
    if (glow_) {
        QRadialGradient halo(c, s / 2 + 0.42 * s);
        // The fade starts at the mark's own edge, 0.5 / 0.92 = 0.54 of the halo's radius, so none
        // of it is lost beneath the mark.
        halo.setColorAt(s / 2 / (s / 2 + 0.42 * s), toQColor(glowColour.withAlpha(0.24)));
        halo.setColorAt(1, toQColor(glowColour.withAlpha(0)));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(c, s / 2 + 0.42 * s, s / 2 + 0.42 * s);
    }
    QLinearGradient g(circle.topLeft(), circle.bottomRight());
    g.setColorAt(0, toQColor(error_ ? colorFromHex("#F38B62") : Palette::markLight()));
    g.setColorAt(0.5, toQColor(error_ ? Palette::failure() : Palette::markMid()));
    g.setColorAt(1, toQColor(error_ ? colorFromHex("#A63E22") : Palette::markDeep()));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(circle);
    drawHighlight(p, circle.topLeft() + QPointF(0.28 * s + 0.13 * s, 0.24 * s + 0.08 * s), 0.26 * s, 0.16 * s, -20,
                  0.42);
    p.setCompositionMode(QPainter::CompositionMode_Screen);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(toQColor(grey(1, 0.16)), std::max(0.04 * s, 0.5)));
    p.drawEllipse(circle);
}

AppMistBackground::AppMistBackground(QWidget* parent) : QWidget(parent) {}

void AppMistBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r = rect();
    QLinearGradient base(r.topLeft(), r.bottomLeft());
    base.setColorAt(0, toQColor(grey(1, 0.38)));
    base.setColorAt(0.5, toQColor(Palette::mistBottom().withAlpha(0.3)));
    base.setColorAt(1, toQColor(Palette::mistTop().withAlpha(0.92)));
    p.fillRect(r, base);
    auto glow = [&](QPointF centre, double from, double to, const Rgba& colour) {
        // Full colour up to `from`, then fading to nothing at `to`. Beyond that the transparent
        // last stop goes on, so filling the whole rectangle adds nothing there.
        QRadialGradient g(centre, to);
        g.setColorAt(from / to, toQColor(colour));
        g.setColorAt(1, toQColor(colour.withAlpha(0)));
        p.fillRect(r, g);
    };
    glow(r.topLeft(), 20, 460, Palette::markLight().withAlpha(0.18));
    glow(r.topRight(), 40, 520, Palette::markMid().withAlpha(0.12));
}

}  // namespace quillon::feedback::widgets
