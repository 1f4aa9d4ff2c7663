/*
 * Asks the X server which window is in front and which process made it, over one connection that
 * the object owns. frontWindow tries the window manager's property first and the input focus
 * second, then sends its questions about class and process and combines the replies. The helpers
 * turn a missing or mistyped reply into an empty optional, false or 0. Atoms and the XRes check
 * are cached without a lock, so callers on several threads must take turns.
 */
#include "platform/linux/X11Windows.h"

#include <xcb/res.h>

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
    // xcb_connect reports failure through an error object rather than null, and that object still
    // has to be released with xcb_disconnect.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return nullptr;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Screens can only be stepped through in order: for screen 1 the loop advances once. Running
    // out of entries means the server has no screen of that number.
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
    // The request creates names the server does not know yet, so none here means it failed. That
    // is not cached, and the next call asks again.
    if (!reply || reply->atom == XCB_ATOM_NONE) return XCB_ATOM_NONE;
    atoms_.emplace(name, reply->atom);
    return reply->atom;
}

std::optional<xcb_window_t> X11Windows::activeWindow() {
    const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
    if (active == XCB_ATOM_NONE) return std::nullopt;
    // Reads one 32-bit unit; the length check below counts bytes, hence 4.
    auto cookie = xcb_get_property(connection(), 0, root_, active, XCB_ATOM_WINDOW, 0, 1);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection(), cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    const auto window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
}

// The focus may lie on a child window without WM_CLASS, so the walk climbs from parent to parent
// until a window carries one. It gives up at no window, at the root, at 1 (the X protocol's
// PointerRoot, not a real window) and after kMaxWalkUp steps.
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
    // The 256 counts 32-bit units, so at most 1024 bytes are read.
    auto cookie = xcb_get_property(connection(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection(), cookie, nullptr));
    return parseWmClass(reply.get(), out);
}

// For the 12 bytes "xterm\0XTerm\0" split is 5, instance becomes "xterm" and wmClass "XTerm".
// Without a null byte the whole value is the instance, wmClass keeps what it had, and the result
// is still true.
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

// Returns 0 when there is no usable claim. A value beyond the signed range turns negative,
// 0xFFFFFFFF into -1, so callers must test for a positive pid.
std::int32_t X11Windows::parsePid(xcb_get_property_reply_t* reply) {
    if (!reply || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply) < 4) return 0;
    return static_cast<std::int32_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
}

bool X11Windows::hasClientIds() {
    if (hasClientIds_) return *hasClientIds_;
    const auto* extension = xcb_get_extension_data(connection(), &xcb_res_id);
    bool has = false;
    // xcb shuts the connection down when a request of an absent extension is sent, so presence is
    // checked before the version is asked.
    if (extension && extension->present) {
        const ReplyPtr<xcb_res_query_version_reply_t> version(
            xcb_res_query_version_reply(connection(), xcb_res_query_version(connection(), 1, 2), nullptr));
        has = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    // A failed query is remembered as false too, so it is not repeated on this connection.
    hasClientIds_ = has;
    return has;
}

namespace {

// XRes names the process of a local client only.
xcb_res_query_client_ids_cookie_t askProcessOfClient(xcb_connection_t* c, xcb_window_t window) {
    // XRes accepts the id of any resource a client owns, so the window's own id is enough to name
    // its client.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(c, 1, &spec);
}

std::int32_t processOfClientReply(xcb_connection_t* c, xcb_res_query_client_ids_cookie_t cookie) {
    const ReplyPtr<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, cookie, nullptr));
    if (!reply) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0; xcb_res_client_id_value_next(&it)) {
        // Skips entries of another kind and values too short to hold a 32-bit pid.
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || it.data->length < 4) continue;
        return static_cast<std::int32_t>(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

}  // namespace

std::optional<X11Window> X11Windows::frontWindow() {
    auto window = activeWindow();
    if (!window) window = focusedClientWindow();
    if (!window) return std::nullopt;
    X11Window out;
    out.id = *window;
    // Every question goes out before any answer is awaited: one round trip, not three.
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    auto classCookie = xcb_get_property(connection(), 0, *window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    std::optional<xcb_get_property_cookie_t> pidCookie;
    if (pidAtom != XCB_ATOM_NONE)
        pidCookie = xcb_get_property(connection(), 0, *window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    std::optional<xcb_res_query_client_ids_cookie_t> clientCookie;
    // The first call waits here for the version reply; later ones use the cached answer and hold
    // nothing up.
    if (hasClientIds()) clientCookie = askProcessOfClient(connection(), *window);
    // The window may be gone by now. Its replies are then null, and the result still carries the
    // id, with empty names and pid 0.
    ReplyPtr<xcb_get_property_reply_t> classReply(xcb_get_property_reply(connection(), classCookie, nullptr));
    parseWmClass(classReply.get(), out);
    std::int32_t claimed = 0;
    if (pidCookie) {
        ReplyPtr<xcb_get_property_reply_t> pidReply(xcb_get_property_reply(connection(), *pidCookie, nullptr));
        claimed = parsePid(pidReply.get());
    }
    // What the X server proves wins over what the window claims; the claim stands only where
    // the server knows no process (a client over TCP).
    const std::int32_t proven = clientCookie ? processOfClientReply(connection(), *clientCookie) : 0;
    // With 4242 proven and 7 claimed the pid is 4242; with 0 proven it is 7.
    out.pid = proven > 0 ? proven : claimed;
    return out;
}

}  // namespace quillon::platform::linux_impl
