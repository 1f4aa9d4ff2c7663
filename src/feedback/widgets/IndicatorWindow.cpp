/*
 * Draws the recording indicator in a click-through floating window, layer by layer with QPainter.
 * present() stores a look, which holds the static shapes and the animations; update() then lays
 * live frames over it, and paintEvent() combines the two. For the pea an animation wins over the
 * frame, and the frame over the look. Time comes from one clock, restarted by present(), and a
 * timer requests repaints only while the look has animations.
 */
#include "feedback/widgets/IndicatorWindow.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "feedback/widgets/DesktopMotion.h"
#include "feedback/widgets/FloatingWindow.h"

namespace quillon::feedback::widgets {

namespace G = IndicatorGeometry;
using Layer = G::Animation::Layer;

namespace {

// The model's coordinates have y upwards; the window's y points down.
QPointF at(double x, double y) {
    return {x, G::winH - y};
}
QPointF at(const PointF& p) {
    return at(p.x, p.y);
}

// Parsed once, on the first call, since painting asks for the colour many times per frame.
const Rgba& brand() {
    static const Rgba c = indicatorColorFromHex("#55A832");
    return c;
}
const Rgba& brandStrong() {
    static const Rgba c = indicatorColorFromHex("#2F6F1E");
    return c;
}
const Rgba& brandGlow() {
    static const Rgba c = indicatorColorFromHex("#E6F2DF");
    return c;
}

const QColor& dockColour() {
    static const QColor c = QColor::fromRgbF(0.075f, 0.09f, 0.08f, 0.78f);
    return c;
}

// The dock, without its shadow, in window coordinates.
FloatingSurface dockSurface(const QWidget&) {
    QPainterPath outline;
    outline.addRoundedRect(
        QRectF(at(G::centerX, G::centerY) - QPointF(G::dockW / 2, G::dockH / 2), QSizeF(G::dockW, G::dockH)), 19, 19);
    QColor opaque = dockColour();
    // The same colour without its transparency, so the dock looks solid where the window is cut to
    // this outline.
    opaque.setAlphaF(1);
    return {outline, opaque};
}

// Maps progress 0 to 1 onto a curve with the same end points. At t = 0.25 linear gives 0.25,
// easeOut 0.4375 and easeInEaseOut about 0.156.
double ease(G::Animation::Easing e, double t) {
    switch (e) {
        case G::Animation::Easing::linear: return t;
        case G::Animation::Easing::easeOut: return 1 - (1 - t) * (1 - t);
        case G::Animation::Easing::easeInEaseOut: return t * t * (3 - 2 * t);
    }
    return t;
}

// `a.seconds` is the length of one leg and must be above zero; an autoreversing animation takes
// two legs. With 0.5 s legs, 0.75 s elapsed gives t = 1.5, folded back to 0.5: halfway on the
// return. A finished animation rests at `from` if it reverses and at `to` otherwise.
double valueAt(const G::Animation& a, double elapsed) {
    double t = elapsed / a.seconds;
    if (!a.repeatsForever && t >= (a.autoreverses ? 2 : 1)) return a.autoreverses ? a.from : a.to;
    if (a.autoreverses) {
        t = std::fmod(t, 2.0);
        if (t > 1) t = 2 - t;
    } else {
        t = std::fmod(t, 1.0);
    }
    return a.from + (a.to - a.from) * ease(a.easing, t);
}

}  // namespace

IndicatorWindow::IndicatorWindow() {
    setObjectName("quillonIndicator");
    makeFloating(*this, true, dockSurface);
    setFixedSize(static_cast<int>(G::winW), static_cast<int>(G::winH));
    // About 30 repaints a second.
    animationTimer_.setInterval(33);
    // Qualified because the update() of this class, which takes a frame, hides the one of QWidget.
    QObject::connect(&animationTimer_, &QTimer::timeout, this, [this] { QWidget::update(); });
    clock_.start();
}

std::optional<RectF> IndicatorWindow::mainScreenVisibleFrame() {
    return widgets::mainScreenVisibleFrame();
}

bool IndicatorWindow::reducedMotion() {
    return desktopAsksForReducedMotion();
}

void IndicatorWindow::present(const G::IndicatorLook& look, std::optional<PointF> origin) {
    look_ = look;
    // A frame left from the previous look would override the new look's values in painting, and
    // the restarted clock makes the new animations begin at their start.
    frame_.reset();
    clock_.restart();
    // Without an origin the window stays where it is.
    if (origin) move(static_cast<int>(std::lround(origin->x)), static_cast<int>(std::lround(origin->y)));
    showWithoutActivating(*this);
    if (look_.animations.empty()) {
        animationTimer_.stop();
    } else {
        animationTimer_.start();
    }
    // The first frame reaches the screen before the caller goes on (the microphone start).
    repaint();
}

void IndicatorWindow::update(const G::IndicatorFrame& frame) {
    // Stays in force for each repaint until the next update() or present(), also for those the
    // timer asks for.
    frame_ = frame;
    QWidget::update();
}

void IndicatorWindow::orderOut() {
    animationTimer_.stop();
    // With no animations left, animated() returns its fallbacks should the window be painted
    // again.
    look_.animations.clear();
    hide();
}

void IndicatorWindow::freezeAnimationsAt(double seconds) {
    // From now on elapsedSeconds() returns this value instead of the clock's, so repaints show the
    // same moment of each animation.
    frozenAt_ = seconds;
    QWidget::update();
}

double IndicatorWindow::elapsedSeconds() const {
    return frozenAt_ ? *frozenAt_ : static_cast<double>(clock_.elapsed()) / 1000.0;
}

// The first animation that matches both layer and key path decides. The fallback lets a layer that
// isn't animated go through the same drawing code.
double IndicatorWindow::animated(Layer layer, const char* keyPath, double fallback) const {
    for (const auto& a : look_.animations)
        if (a.layer == layer && a.keyPath == keyPath) return valueAt(a, elapsedSeconds());
    return fallback;
}

void IndicatorWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Back to front: the dock lies under the mist, waves, bars and arc, then come the pea and the
    // badge on top.
    paintDock(p);
    paintLook(p);
    paintPea(p);
    paintBadge(p);
}

void IndicatorWindow::paintDock(QPainter& p) const {
    p.save();
    p.setOpacity(animated(Layer::dock, "opacity", 1));
    const double scale = animated(Layer::dock, "transform.scale", 1);
    // With the origin at the dock's centre the scale grows it evenly to all sides; the rectangles
    // below are therefore centred on zero.
    p.translate(at(G::centerX, G::centerY));
    p.scale(scale, scale);
    // A soft shadow below the dock.
    for (int i = 1; i <= 4; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10));
        // Four faint layers overlap, so the shadow is densest inside and thins outwards. Layer 4
        // reaches 4 points out at each side and, moved down by 5, ends 7 below the dock.
        p.drawRoundedRect(QRectF(-G::dockW / 2 - i, -G::dockH / 2 + 5 - i / 2.0, G::dockW + 2 * i, G::dockH + i),
                          19 + i, 19 + i);
    }
    p.setBrush(dockColour());
    p.setPen(QPen(toQColor(grey(1, 0.16)), 1));
    p.drawRoundedRect(QRectF(-G::dockW / 2, -G::dockH / 2, G::dockW, G::dockH), 19, 19);
    p.restore();
    // The sheen line near the dock's top edge.
    p.setPen(Qt::NoPen);
    // Drawn after the restore, so the dock's opacity and scale animations don't touch it.
    p.setBrush(toQColor(grey(1, 0.12)));
    p.drawRoundedRect(QRectF(at(G::centerX - 43, 50.5), QSizeF(86, 1)), 0.5, 0.5);
}

void IndicatorWindow::paintLook(QPainter& p) const {
    const QPointF centre = at(G::centerX, G::centerY);
    // The mist behind the pea: a circle, a pill while recording, scaled in the quick look.
    double mistW = 32, mistH = 32, mistScale = 1, mistOpacity = look_.mistOpacity;
    if (frame_) {
        // The quick look keeps the 32-point circle and changes only by scale. Otherwise the frame
        // sets the size, and a corner radius of half the height turns a wider mist into a pill.
        mistW = frame_->quick ? 32 : frame_->mistWidth;
        mistH = frame_->quick ? 32 : frame_->mistHeight;
        mistScale = frame_->mistScale;
        mistOpacity = frame_->mistOpacity;
    }
    p.save();
    p.setOpacity(mistOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(brand().withAlpha(0.18)));
    p.translate(centre);
    p.scale(mistScale, mistScale);
    p.drawRoundedRect(QRectF(-mistW / 2, -mistH / 2, mistW, mistH), mistH / 2, mistH / 2);
    p.restore();

    if (look_.waves) {
        // Live shapes once a frame has arrived, the look's resting shapes until then.
        const auto& waves = frame_ ? frame_->waves : look_.waveShapes;
        for (const auto& w : waves) {
            QPainterPath path(at(w.start));
            path.cubicTo(at(w.control1), at(w.control2), at(w.end));
            p.save();
            p.setOpacity(w.opacity);
            QPen pen(toQColor(brand().withAlpha(w.strokeAlpha)), w.lineWidth, Qt::SolidLine, Qt::RoundCap,
                     Qt::RoundJoin);
            p.strokePath(path, pen);
            p.restore();
        }
    }
    if (look_.bars) {
        const auto& bars = frame_ ? frame_->bars : look_.barShapes;
        for (const auto& b : bars) {
            p.save();
            p.setOpacity(b.opacity);
            p.setPen(Qt::NoPen);
            p.setBrush(toQColor(brand().withAlpha(0.62)));
            p.drawRoundedRect(toQRect(b.frame.flipped(G::winH)), 1.3, 1.3);
            p.restore();
        }
    }
    if (look_.arc) {
        p.save();
        p.setOpacity(0.94);
        p.translate(centre);
        // Turning counter-clockwise in the model's y-up space is clockwise-negative here.
        p.rotate(-animated(Layer::arc, "transform.rotation.z", 0) * 180 / std::numbers::pi);
        QPainterPath arc;
        const QRectF box(-13, -13, 26, 26);
        // Qt counts these angles in degrees, counter-clockwise from three o'clock: the arc starts
        // at -140.4 and sweeps 352.8. Without the move first, arcTo() would add a line from the
        // centre.
        arc.arcMoveTo(box, -0.78 * 180);
        arc.arcTo(box, -0.78 * 180, 1.96 * 180);
        p.strokePath(arc, QPen(toQColor(brand().withAlpha(0.92)), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.restore();
    }
}

void IndicatorWindow::paintPea(QPainter& p) const {
    double opacity = frame_ ? frame_->peaOpacity : look_.peaOpacity;
    // A running opacity animation replaces the value of the frame or look; it isn't multiplied
    // with it.
    opacity = animated(Layer::pea, "opacity", opacity);
    if (opacity <= 0) return;
    const double scale = animated(Layer::pea, "transform.scale", frame_ ? frame_->peaScale : 1);
    p.save();
    p.setOpacity(opacity);
    p.translate(at(G::centerX, G::centerY));
    p.scale(scale, scale);
    const double r = G::peaSize / 2;
    // Its shadow, then the gradient body from the light upper left to the deep lower right.
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(brandStrong().withAlpha(0.12)));
    p.drawEllipse(QPointF(0, 3), r + 2, r + 2);
    // Runs along the diagonal from 18% to 92% of the pea's box, that is from -0.64r to 0.84r on
    // both axes; outside this span the end colours go on unchanged.
    QLinearGradient g(QPointF(-r + 0.18 * 2 * r, -r + 0.18 * 2 * r), QPointF(-r + 0.92 * 2 * r, -r + 0.92 * 2 * r));
    g.setColorAt(0, toQColor(brand().blended(0.18, grey(1))));
    g.setColorAt(0.5, toQColor(brand()));
    g.setColorAt(1, toQColor(brandStrong()));
    p.setBrush(g);
    p.drawEllipse(QPointF(0, 0), r, r);
    // The highlight's centre, 6.8 from the pea's left edge and 14.4 above its bottom edge. The
    // turn of 0.35 radians is about 20 degrees, clockwise on screen.
    p.translate(-r + 6.8, -r + (G::peaSize - 14.4));
    p.rotate(0.35 * 180 / std::numbers::pi);
    p.setBrush(toQColor(grey(1, 0.42)));
    p.drawRoundedRect(QRectF(-2.6, -1.6, 5.2, 3.2), 1.6, 1.6);
    p.restore();
}

void IndicatorWindow::paintBadge(QPainter& p) const {
    if (!look_.badge) return;
    const double scale = animated(Layer::badge, "transform.scale", 1);
    p.save();
    // Disc and tick are both placed around this origin, so they scale together.
    p.translate(at(G::centerX, G::centerY));
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(brandGlow()));
    p.drawEllipse(QPointF(0, 0), 12, 12);
    p.setPen(toQColor(brandStrong()));
    p.setFont(uiFont(15));
    p.drawText(QRectF(-12, -11, 24, 22), Qt::AlignCenter, QStringLiteral("✓"));
    p.restore();
}

}  // namespace quillon::feedback::widgets
