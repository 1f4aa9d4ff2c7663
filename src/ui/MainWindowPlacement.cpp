#include "ui/MainWindowPlacement.h"

#include <algorithm>

namespace quillon {

namespace {

// The largest own area a window with `frame` can have inside `area`.
ScreenRect room(const ScreenRect& area, const FrameMargins& frame) {
    return {area.x + frame.left, area.y + frame.top,
            std::max(area.width - frame.left - frame.right, MainWindowSize::floorWidth),
            std::max(area.height - frame.top - frame.bottom, MainWindowSize::floorHeight)};
}

}  // namespace

MainWindowPlacement placeMainWindow(const ScreenRect& area, const FrameMargins& frame) {
    const ScreenRect space = room(area, frame);
    MainWindowPlacement p;
    p.window.width = std::min(MainWindowSize::width, space.width);
    p.window.height = std::min(MainWindowSize::height, space.height);
    p.window.x = space.x + (space.width - p.window.width) / 2;
    p.window.y = space.y + (space.height - p.window.height) / 2;
    p.minimumWidth = std::min(MainWindowSize::minimumWidth, space.width);
    p.minimumHeight = std::min(MainWindowSize::minimumHeight, space.height);
    return p;
}

ScreenRect keptOnScreen(const ScreenRect& window, const ScreenRect& area, const FrameMargins& frame) {
    const ScreenRect space = room(area, frame);
    ScreenRect kept = window;
    kept.width = std::min(window.width, space.width);
    kept.height = std::min(window.height, space.height);
    // A window larger than the room keeps its top-left corner in it: title bar and sidebar.
    kept.x = std::max(space.x, std::min(window.x, space.right() - kept.width));
    kept.y = std::max(space.y, std::min(window.y, space.bottom() - kept.height));
    return kept;
}

}  // namespace quillon
