#pragma once
// What the feedback windows ask of an X11 window manager and learn from the X server: staying
// out of the taskbar and the pager, and whether a compositing manager draws translucent windows.
#include <optional>

class QWidget;

namespace quillon::feedback::widgets {

// Adds "skip taskbar" and "skip pager" to the _NET_WM_STATE of `window`'s native window, which
// must exist and not be mapped yet (the window manager reads the state when it maps the window).
// Does nothing outside X11.
void askToSkipTaskbarAndPager(const QWidget& window);

// Whether a compositing manager owns the _NET_WM_CM_S<screen> selection of `window`'s screen;
// none outside X11 (where the platform itself composites) or when the window has no native window.
std::optional<bool> compositorRunning(const QWidget& window);

}  // namespace quillon::feedback::widgets
