#pragma once
// One xcb connection to the X server with the window questions the desktop ports ask: which
// top-level window is in front, and who owns it. A window's _NET_WM_PID is only its claim: a
// window in another pid namespace (a sandboxed application) names a pid of that namespace, and
// some (Eterm, xgterm) name none; the X server's resource extension names the process that made
// it wherever that process runs on this machine.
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
    // The process of the client that made the window, as the X server names it (XRes); where it
    // names none (a client over TCP) the window's own _NET_WM_PID; 0 when neither names one.
    std::int32_t pid = 0;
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
    // Whether the server's XRes (1.2) names the processes of clients; asked once.
    bool hasClientIds();

    UniqueCPtr<xcb_connection_t, xcb_disconnect> connection_;
    xcb_window_t root_;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
    std::optional<bool> hasClientIds_;
};

}  // namespace quillon::platform::linux_impl
