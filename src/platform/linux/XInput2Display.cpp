/*
 * Opens a connection to the X server and hands it out only once the XInput2 version, generic
 * events and the requested screen have been checked. Each early return drops the owning handle,
 * which disconnects. The plain connection probe shares the connecting step but none of these
 * checks, so it can succeed where the full opening yields nothing.
 */
#include "platform/linux/XInput2Display.h"

#include <xcb/xinput.h>

#include <cstdlib>
#include <string_view>

namespace quillon::platform::linux_impl {

namespace {

using VersionReply = UniqueCPtr<xcb_input_xi_query_version_reply_t>;
using ExtensionReply = UniqueCPtr<xcb_query_extension_reply_t>;

constexpr std::string_view kGenericEventExtension = "Generic Event Extension";

// A server may announce XInput2 with the Generic Event Extension switched off; then no
// XInput2 event can ever be delivered.
bool hasGenericEvents(xcb_connection_t* c) {
    ExtensionReply reply(xcb_query_extension_reply(
        c, xcb_query_extension(c, kGenericEventExtension.size(), kGenericEventExtension.data()), nullptr));
    return reply && reply->present;
}

XConnection connect(const char* display, int* screenNumber) {
    if (!display && !std::getenv("DISPLAY")) return nullptr;
    XConnection connection(xcb_connect(display, screenNumber));
    // xcb_connect reports failure through an error state on the object it returns, so a null test
    // alone would let a dead connection through.
    if (!connection || xcb_connection_has_error(connection.get())) return nullptr;
    return connection;
}

}  // namespace

bool displayAcceptsConnection(const char* display) {
    int screenNumber = 0;
    return connect(display, &screenNumber) != nullptr;
}

std::optional<XInput2Display> openXInput2Display(const char* display) {
    int screenNumber = 0;
    XConnection connection = connect(display, &screenNumber);
    if (!connection) return std::nullopt;

    // The connection owns this cached reply: it must not be freed, and it stays valid below
    // because moving the handle leaves the connection itself in place.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection.get(), &xcb_input_id);
    if (!extension || !extension->present) return std::nullopt;
    VersionReply version(xcb_input_xi_query_version_reply(connection.get(),
                                                          xcb_input_xi_query_version(connection.get(), 2, 2), nullptr));
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
        return std::nullopt;
    if (!hasGenericEvents(connection.get())) return std::nullopt;

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // For ":0.1" this steps once, to the second screen; a number past the last screen runs rem
    // down to 0.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return std::nullopt;

    XInput2Display result;
    result.root = screens.data->root;
    result.xinputOpcode = extension->major_opcode;
    result.connection = std::move(connection);
    return result;
}

}  // namespace quillon::platform::linux_impl
