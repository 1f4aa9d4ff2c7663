#pragma once
// What the recording indicator draws: its looks, the level smoothing and the per-frame
// shapes. Coordinates are those of the 160 x 64 window with the origin at the bottom left and
// y upwards (the window's centre is (80, 32)); placement alone is in screen coordinates.
#include <array>
#include <string>
#include <vector>

#include "feedback/Geometry.h"

namespace quillon::feedback {

enum class VisualState { idle, starting, recording, quickRecording, processing, complete };

namespace IndicatorGeometry {

inline constexpr double winW = 160;
inline constexpr double winH = 64;
inline constexpr double dockW = 104;
inline constexpr double dockH = 38;
inline constexpr double peaSize = 20;
inline constexpr double centerX = 80;
inline constexpr double centerY = 32;

// The display target of an input level: silence up to 0.025, the rest stretched to fill at ~0.654.
double levelTarget(double latestLevel);
// One frame of smoothing from `displayed` towards `target`: quick rise, slow fall, snap to 0.
double smoothLevel(double displayed, double target);

// One sound wave: a cubic curve bowing outwards, and how it is stroked.
struct WaveShape {
    PointF start, control1, control2, end;
    double lineWidth = 0;
    double opacity = 0;      // layer opacity
    double strokeAlpha = 0;  // alpha of the brand stroke colour
};
// Wave `i` (0-2 left of the pea, 3-5 right) drawn for `level`.
WaveShape wave(int i, double level, bool reducedMotion);

// One level bar of the quick look: its frame and layer opacity.
struct BarShape {
    RectF frame;
    double opacity = 0;
};
// Bar `i` as first laid out, before any level arrives.
BarShape restingBar(int i);
// Bar `i` for the displayed level `d`.
BarShape quickBar(int i, double d);

// A repeating or one-off animation of one layer property.
struct Animation {
    enum class Layer { dock, pea, arc, badge };
    enum class Easing { linear, easeOut, easeInEaseOut };
    std::string key;
    Layer layer = Layer::dock;
    std::string keyPath;  // "opacity", "transform.scale", "transform.rotation.z"
    double from = 0;
    double to = 0;
    double seconds = 0;
    bool autoreverses = false;
    bool repeatsForever = false;
    Easing easing = Easing::linear;
};

// The layers of one look, as laid out by a show call.
struct IndicatorLook {
    VisualState state = VisualState::idle;
    double mistOpacity = 0;
    double peaOpacity = 0.94;
    bool waves = false;
    bool bars = false;
    bool arc = false;
    bool badge = false;
    std::array<WaveShape, 6> waveShapes{};
    std::array<BarShape, 6> barShapes{};
    std::vector<Animation> animations;
};
IndicatorLook look(VisualState state, bool reducedMotion);

// The properties one redraw step sets.
struct IndicatorFrame {
    bool quick = false;
    double displayedLevel = 0;
    double transitionSeconds = 0;  // 0.09 rising, 0.24 otherwise
    double peaScale = 1;
    double peaOpacity = 1;
    double mistWidth = 32;  // recording: the mist widens into a pill
    double mistHeight = 32;
    double mistScale = 1;  // quick: the mist scales instead
    double mistOpacity = 0;
    std::array<WaveShape, 6> waves{};
    std::array<BarShape, 6> bars{};
};
IndicatorFrame frame(bool quick, double displayed, bool rising, bool reducedMotion);

// Top-left window position (y downwards) for the visible frame of the main screen (y downwards):
// centred, its bottom edge 120 points above the bottom of the visible frame.
PointF windowOrigin(const RectF& visibleFrame);

}  // namespace IndicatorGeometry
}  // namespace quillon::feedback
