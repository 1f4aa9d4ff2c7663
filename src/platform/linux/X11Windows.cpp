#include "platform/linux/X11Windows.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quillon::platform::linux_impl {

namespace {

template <typename Reply>
using ReplyPtr = UniqueCPtr<Reply, std::free>;

// Top-level windows nest only a few levels deep under reparenting window managers.
constexpr int kMaxWalkUp = 32;

}  // namespace

std::unique_ptr<X11Windows> X11Windows::open() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<X11Windows>(new X11Windows(c, it.data->root));
}

X11Windows::X11Windows(xcb_connection_t* connection, xcb_window_t root) : connection_(connection), root_(root) {}

xcb_atom_t X11Windows::atom(const char* name) {
    if (const auto it = atoms_.find(std::string_view(name)); it != atoms_.end()) return it->second;
    auto cookie = xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection(), cookie, nullptr));
    if (!reply || reply->atom == XCB_ATOM_NONE) return XCB_ATOM_NONE;
    atoms_.emplace(name, reply->atom);
    return reply->atom;
}

std::optional<xcb_window_t> X11Windows::activeWindow() {
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE) return std::nullopt;
    auto cookie = xcb_get_property(connection(), 0, root_, active, XCB_ATOM_WINDOW, 0, 1);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection(), cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    const auto window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
}

std::optional<xcb_window_t> X11Windows::focusedClientWindow() {
    ReplyPtr<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
    if (!focus) return std::nullopt;
    xcb_window_t window = focus->focus;
    for (int i = 0; i < kMaxWalkUp && window != XCB_WINDOW_NONE && window != root_ && window != 1; ++i) {
        X11Window probe;
        if (readWmClass(window, probe)) return window;
        ReplyPtr<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection(), xcb_query_tree(connection(), window), nullptr));
        if (!tree) return std::nullopt;
        window = tree->parent;
    }
    return std::nullopt;
}

bool X11Windows::readWmClass(xcb_window_t window, X11Window& out) {
    auto cookie = xcb_get_property(connection(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection(), cookie, nullptr));
    return parseWmClass(reply.get(), out);
}

bool X11Windows::parseWmClass(xcb_get_property_reply_t* reply, X11Window& out) {
    if (!reply || reply->type != XCB_ATOM_STRING) return false;
    const int length = xcb_get_property_value_length(reply);
    if (length <= 0) return false;
    const std::string value(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
    // "instance\0class\0"
    const auto split = value.find('\0');
    out.instance = value.substr(0, split);
    if (split != std::string::npos) {
        const auto rest = value.substr(split + 1);
        out.wmClass = rest.substr(0, rest.find('\0'));
    }
    return true;
}

std::int32_t X11Windows::parsePid(xcb_get_property_reply_t* reply) {
    if (!reply || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply) < 4) return 0;
    return static_cast<std::int32_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
}

std::optional<X11Window> X11Windows::frontWindow() {
    auto window = activeWindow();
    if (!window) window = focusedClientWindow();
    if (!window) return std::nullopt;
    X11Window out;
    out.id = *window;
    // Both questions go out before either answer is awaited: one round trip, not two.
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    auto classCookie = xcb_get_property(connection(), 0, *window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    std::optional<xcb_get_property_cookie_t> pidCookie;
    if (pidAtom != XCB_ATOM_NONE)
        pidCookie = xcb_get_property(connection(), 0, *window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    ReplyPtr<xcb_get_property_reply_t> classReply(xcb_get_property_reply(connection(), classCookie, nullptr));
    parseWmClass(classReply.get(), out);
    if (pidCookie) {
        ReplyPtr<xcb_get_property_reply_t> pidReply(xcb_get_property_reply(connection(), *pidCookie, nullptr));
        out.pid = parsePid(pidReply.get());
    }
    return out;
}

}  // namespace quillon::platform::linux_impl
