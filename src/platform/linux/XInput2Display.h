#pragma once
// A connection of our own to the X display with the XInput2 extension, as the key listener
// and the key-listening probe need it. xcb reports a broken connection as an error state
// instead of ending the process as Xlib's default I/O error handler does.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

#include "base/UniqueHandle.h"

namespace quillon::platform::linux_impl {

using XConnection = UniqueCPtr<xcb_connection_t, xcb_disconnect>;

struct XInput2Display {
    XConnection connection;
    xcb_window_t root = 0;
    std::uint8_t xinputOpcode = 0;  // the extension's major opcode, which its events carry
};

// Connects to `display` (nullptr: $DISPLAY) and checks for XInput2 2.1 or later, the
// first version with raw events, and for the Generic Event Extension that carries every
// XInput2 event; nothing without a display, or when either is missing.
std::optional<XInput2Display> openXInput2Display(const char* display = nullptr);

// True when the display (nullptr: $DISPLAY) accepts a connection from us.
bool displayAcceptsConnection(const char* display = nullptr);

}  // namespace quillon::platform::linux_impl
