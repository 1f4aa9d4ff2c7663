#pragma once
// Where the main window goes on a screen and how small it may be made, in the screen's logical
// pixels (a larger text size makes a screen smaller in them: 1920x1080 at 192 dpi is 960x540).
// The window keeps its usual size where it fits; on a smaller screen it takes what there is,
// and its pages scroll.
namespace quillon {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool contains(const ScreenRect& r) const {
        return r.x >= x && r.y >= y && r.right() <= right() && r.bottom() <= bottom();
    }
};

// What the window manager's frame adds on each side of the window's own area.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const FrameMargins&) const = default;
};

struct MainWindowPlacement {
    ScreenRect window;  // the window's own area, without the frame
    int minimumWidth = 0;
    int minimumHeight = 0;
    bool operator==(const MainWindowPlacement&) const = default;
};

namespace MainWindowSize {
inline constexpr int width = 940;
inline constexpr int height = 680;
inline constexpr int minimumWidth = 900;
inline constexpr int minimumHeight = 640;
// The least the window is ever made, however small the screen.
inline constexpr int floorWidth = 320;
inline constexpr int floorHeight = 240;
}  // namespace MainWindowSize

// The usual size where it fits the available area `area` with `frame` around it, else as
// large as fits; centred in the area with the frame inside it. The least size is the usual
// one, or the area's where that is smaller.
MainWindowPlacement placeMainWindow(const ScreenRect& area, const FrameMargins& frame);

// `window` (its own area) kept inside `area` with its frame: made no larger than fits, then
// moved no further than needed. Where it already fits it is returned as it is.
ScreenRect keptOnScreen(const ScreenRect& window, const ScreenRect& area, const FrameMargins& frame);

}  // namespace quillon
