/*
 * Computes the indicator's drawing as plain values, with no state of its own. A raw input level
 * passes through levelTarget and smoothLevel, and the result feeds frame, which builds either the
 * waves or the bars for one redraw. The function look gives the layers and animations a state
 * starts with, using the same wave shapes at a resting level. Every shape is placed around centerX
 * and centerY.
 */
#include "feedback/IndicatorGeometry.h"

#include <algorithm>
#include <numbers>

namespace quillon::feedback::IndicatorGeometry {

namespace {

// Each pair is a base value and what is added to it at full level. In the first row the height
// runs from 18 towards 18 + 2 = 20.
struct WaveRow {
    double inner, innerGain, height, heightGain, bulge, bulgeGain, opacity, opacityGain;
};
constexpr std::array<WaveRow, 3> kWaveRows{{
    {19, 3, 18, 2, 4, 3, 0.38, 0.36},
    {32, 9, 26, 5, 7, 5, 0.26, 0.28},
    {45, 13, 34, 7, 10, 7, 0.16, 0.20},
}};
// Two mirrored groups of three, left then right, so indexes 1 and 4 are the middle bars.
constexpr std::array<double, 6> kBarOffsets{-38, -32, -26, 26, 32, 38};

// The frame is centred on its offset: bar 1 at height 16 has x = 80 - 32 - 1.3 = 46.7 and y = 32 -
// 8 = 24. The index must be 0 to 5.
BarShape bar(int i, double height, double opacity) {
    const double x = centerX + kBarOffsets[static_cast<std::size_t>(i)];
    return {{x - 1.3, centerY - height / 2, 2.6, height}, opacity};
}

}  // namespace

double levelTarget(double latestLevel) {
    if (latestLevel <= 0.025) return 0;
    // An input of 0.5 gives 0.475 / 0.975 * 1.55, about 0.755; the cap holds louder input at 1.
    return std::min((latestLevel - 0.025) / 0.975 * 1.55, 1.0);
}

double smoothLevel(double displayed, double target) {
    const bool rising = displayed < target;
    double next = displayed + (target - displayed) * (rising ? 0.68 : 0.18);
    // A fall covers 18% of the distance per step and would linger just above zero. With target 0,
    // 0.012 becomes 0.00984 and is set to 0.
    if (next < 0.01 && target == 0) next = 0;
    return next;
}

WaveShape wave(int i, double level, bool reducedMotion) {
    // The level is held between 0.18 and 1, so a wave never collapses in silence. Reduced motion
    // uses a fixed 0.22, which makes the shape independent of the level.
    const double c = reducedMotion ? 0.22 : (level >= 1 ? 1 : std::max(level, 0.18));
    // The remainder picks the row, innermost first, and the half picks the side. Wave 4 at level
    // 0.5 is row 1 on the right: x = 80 + 32 + 4.5 = 116.5, height 28.5 and control points 9.5
    // further out.
    const int k = i % 3;
    const double s = i < 3 ? -1 : 1;
    const WaveRow& row = kWaveRows[static_cast<std::size_t>(k)];
    const double x = centerX + s * (row.inner + c * row.innerGain);
    const double h = row.height + c * row.heightGain;
    const double b = row.bulge + c * row.bulgeGain;
    WaveShape w;
    w.start = {x, centerY - h / 2};
    w.control1 = {x + s * b, centerY - 0.28 * h};
    w.control2 = {x + s * b, centerY + 0.28 * h};
    w.end = {x, centerY + h / 2};
    w.lineWidth = reducedMotion ? 1.35 : 1.45 + 0.45 * c - 0.08 * k;
    w.opacity = std::min(row.opacity + c * row.opacityGain, 0.82);
    w.strokeAlpha = 0.52 + 0.22 * c;
    return w;
}

BarShape restingBar(int i) {
    return bar(i, i % 2 == 1 ? 16 : 10, 0.24);
}

BarShape quickBar(int i, double d) {
    // The floor keeps the bars visible in silence: at d = 0 a middle bar is 14 + 18 * 0.12 = 16.16
    // high, and at d = 1 it is 32.
    const double a = std::max(d, 0.12);
    return bar(i, i % 3 == 1 ? 14 + 18 * a : 9 + 12 * a, 0.28 + 0.66 * a);
}

IndicatorLook look(VisualState state, bool reducedMotion) {
    using A = Animation;
    // Starts from the defaults, so a case sets only what differs; idle keeps them all.
    IndicatorLook l;
    l.state = state;
    switch (state) {
        case VisualState::idle: break;
        case VisualState::starting:
            l.mistOpacity = 0.1;
            if (!reducedMotion) {
                l.animations.push_back({"starting-arrive", A::Layer::dock, "transform.scale", 0.94, 1.0, 0.16, false,
                                        false, A::Easing::easeOut});
                l.animations.push_back({"starting-pulse", A::Layer::pea, "opacity", 0.52, 0.88, 0.48, true, true,
                                        A::Easing::easeInEaseOut});
            }
            break;
        case VisualState::recording:
            l.waves = true;
            // The waves are first drawn at the resting level, never reduced.
            for (int i = 0; i < 6; ++i) l.waveShapes[static_cast<std::size_t>(i)] = wave(i, 0.18, false);
            break;
        case VisualState::quickRecording:
            l.bars = true;
            for (int i = 0; i < 6; ++i) l.barShapes[static_cast<std::size_t>(i)] = restingBar(i);
            break;
        case VisualState::processing:
            l.mistOpacity = 0.16;
            l.arc = true;
            // Reduced motion swaps the scaling and the turning arc for a slow fade of the dock, so
            // progress still shows without movement.
            if (reducedMotion) {
                l.animations.push_back(
                    {"processing-opacity", A::Layer::dock, "opacity", 0.72, 1.0, 0.8, true, true, A::Easing::linear});
            } else {
                l.animations.push_back({"processing-pea-breathe", A::Layer::pea, "transform.scale", 0.96, 1.1, 0.9,
                                        true, true, A::Easing::easeInEaseOut});
                l.animations.push_back({"processing-arc-rotate", A::Layer::arc, "transform.rotation.z", 0,
                                        2 * std::numbers::pi, 1.05, false, true, A::Easing::linear});
            }
            break;
        case VisualState::complete:
            l.mistOpacity = 0.16;
            // The badge takes the place of the pea, which is made fully transparent.
            l.peaOpacity = 0;
            l.badge = true;
            l.animations.push_back({"complete-settle", A::Layer::badge, "transform.scale", 0.96, 1.0, 0.18, false,
                                    false, A::Easing::easeOut});
            break;
    }
    return l;
}

IndicatorFrame frame(bool quick, double d, bool rising, bool reducedMotion) {
    IndicatorFrame f;
    f.quick = quick;
    f.displayedLevel = d;
    f.transitionSeconds = rising ? 0.09 : 0.24;
    // Reduced motion pins sizes and scales here and below, while the opacities still follow the
    // level, so speech remains visible.
    f.peaScale = reducedMotion ? 1 : 1 + 0.52 * d;
    f.peaOpacity = 0.84 + 0.16 * d;
    // Only the fields of the chosen look are filled; the others keep their defaults, and the quick
    // flag tells the view which set to read.
    if (quick) {
        f.mistScale = reducedMotion ? 1 : 0.82 + 0.62 * d;
        f.mistOpacity = 0.42 * d;
        for (int i = 0; i < 6; ++i) f.bars[static_cast<std::size_t>(i)] = quickBar(i, d);
    } else {
        // The pill grows mostly sideways: at d = 0.5 it is 54 + 43 = 97 wide and 26 + 6 = 32 high.
        f.mistWidth = reducedMotion ? 64 : 54 + 86 * d;
        f.mistHeight = reducedMotion ? 28 : 26 + 12 * d;
        f.mistOpacity = 0.1 + 0.36 * d;
        for (int i = 0; i < 6; ++i) f.waves[static_cast<std::size_t>(i)] = wave(i, std::max(d, 0.18), reducedMotion);
    }
    return f;
}

PointF windowOrigin(const RectF& visibleFrame) {
    // For a visible frame at (0, 0) of 1440 x 900 the corner is (720 - 80, 900 - 120 - 64) = (640,
    // 716). On a small screen keptInside pulls the window back into the frame.
    return keptInside({visibleFrame.midX() - winW / 2, visibleFrame.maxY() - 120 - winH}, winW, winH, visibleFrame);
}

}  // namespace quillon::feedback::IndicatorGeometry
