#pragma once
// One xcb connection to the X server with the window questions the desktop ports ask: which
// top-level window is in front, and who owns it.
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

struct X11Window {
    xcb_window_t id = 0;
    std::int32_t pid = 0;  // 0 when the window names no process
    std::string instance;  // WM_CLASS instance
    std::string wmClass;   // WM_CLASS class
};

class X11Windows {
public:
    // A connection to $DISPLAY; nothing when there is no X server.
    static std::unique_ptr<X11Windows> open();

    xcb_connection_t* connection() const { return connection_.get(); }
    xcb_window_t root() const { return root_; }
    // Interned once per connection: an atom never changes while the server runs.
    xcb_atom_t atom(const char* name);

    // The front top-level window: _NET_ACTIVE_WINDOW, or without a window manager the input
    // focus walked up to the window that carries WM_CLASS.
    std::optional<X11Window> frontWindow();

private:
    X11Windows(xcb_connection_t* connection, xcb_window_t root);
    std::optional<xcb_window_t> activeWindow();
    std::optional<xcb_window_t> focusedClientWindow();
    bool readWmClass(xcb_window_t window, X11Window& out);
    static bool parseWmClass(xcb_get_property_reply_t* reply, X11Window& out);
    static std::int32_t parsePid(xcb_get_property_reply_t* reply);

    UniqueCPtr<xcb_connection_t, xcb_disconnect> connection_;
    xcb_window_t root_;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

}  // namespace quillon::platform::linux_impl
