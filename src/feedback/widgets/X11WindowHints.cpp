/*
 * Talks to the X server over Qt's own connection to mark a window's state and to look for a
 * compositing manager. Both public functions first need that connection and an existing native
 * window, and give up quietly without them. Most requests here wait for a reply, so each costs a
 * round trip to the server. Replies are held in owning pointers, which are empty when a request
 * fails.
 */
#include "feedback/widgets/X11WindowHints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/UniqueHandle.h"

namespace quillon::feedback::widgets {

namespace {

// Null before the application object exists and on platforms other than X11, such as Wayland.
xcb_connection_t* x11Connection() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The zero argument asks the server to create a missing atom, so XCB_ATOM_NONE comes back only
// when the request itself fails.
xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    const UniqueCPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The number of the X screen whose root window is the parent of `window`'s tree.
std::optional<int> screenNumber(xcb_connection_t* c, xcb_window_t window) {
    const UniqueCPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return std::nullopt;
    int number = 0;
    // The position in the server's list of screens is the number: a window whose root belongs to
    // the second entry is on screen 1.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++number)
        if (it.data->root == geometry->root) return number;
    return std::nullopt;
}

}  // namespace

void askToSkipTaskbarAndPager(const QWidget& window) {
    xcb_connection_t* c = x11Connection();
    // internalWinId gives zero when there is no native window yet, whereas winId would create one
    // as a side effect.
    const auto id = static_cast<xcb_window_t>(window.internalWinId());
    if (!c || id == XCB_WINDOW_NONE) return;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // Qt merges its own states (stays on top) into what the property holds when it maps the
    // window, so ours are added to the property rather than sent as a request.
    std::vector<xcb_atom_t> atoms;
    const UniqueCPtr<xcb_get_property_reply_t> current(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    // A property that was never set comes back with another type and format, which leaves the list
    // empty so that only our atoms are written.
    if (current && current->format == 32 && current->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(current.get()));
        // The length is in bytes and each atom takes four, so 12 bytes are three atoms.
        atoms.assign(values, values + xcb_get_property_value_length(current.get()) / 4);
    }
    // Atoms already present are not added twice: a property holding only SKIP_PAGER gains just
    // SKIP_TASKBAR.
    for (const xcb_atom_t a : wanted)
        if (a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end()) atoms.push_back(a);
    // Replaces the whole property, which is why the states read above have to be in the list too.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    // xcb buffers requests, and no reply is awaited here to push this one out.
    xcb_flush(c);
}

std::optional<bool> compositorRunning(const QWidget& window) {
    xcb_connection_t* c = x11Connection();
    const auto id = static_cast<xcb_window_t>(window.internalWinId());
    if (!c || id == XCB_WINDOW_NONE) return std::nullopt;
    const auto screen = screenNumber(c, id);
    if (!screen) return std::nullopt;
    // Each screen has its own selection; screen 0 uses _NET_WM_CM_S0.
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S" + std::to_string(*screen));
    if (selection == XCB_ATOM_NONE) return std::nullopt;
    const UniqueCPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    // No reply means the answer is unknown, which callers can tell apart from false, the case
    // where the server reports that nobody owns the selection.
    if (!owner) return std::nullopt;
    return owner->owner != XCB_WINDOW_NONE;
}

}  // namespace quillon::feedback::widgets
