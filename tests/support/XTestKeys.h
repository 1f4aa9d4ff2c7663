#pragma once
// Presses keys and buttons on the test session's X server through XTest, each step confirmed
// by a server round trip. Header-only: only the desktop test programs, which link xcb-xtest,
// include it.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "base/UniqueHandle.h"

namespace quillon::test {

// X keycodes of the test server's keyboard.
inline constexpr std::uint8_t kXRightAlt = 108;
inline constexpr std::uint8_t kXRightCtrl = 105;
inline constexpr std::uint8_t kXEsc = 9;
inline constexpr std::uint8_t kXA = 38;
inline constexpr std::uint8_t kXV = 55;
inline constexpr std::uint8_t kXLeftCtrl = 37;
inline constexpr std::uint8_t kXReturn = 36;
inline constexpr std::uint8_t kXLeftShift = 50;
inline constexpr std::uint8_t kXLeftAlt = 64;
inline constexpr std::uint8_t kXInsert = 118;

class XTestDriver {
public:
    XTestDriver() : connection_(xcb_connect(nullptr, nullptr)) {}
    bool ok() const { return connection_ && !xcb_connection_has_error(connection_.get()); }
    void key(std::uint8_t keycode, bool press) { fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode); }
    // Presses and releases pointer button `button`: 1 is a left click, 4 and 5 a notch of the wheel.
    void click(std::uint8_t button = 1) {
        fake(XCB_BUTTON_PRESS, button);
        fake(XCB_BUTTON_RELEASE, button);
    }
    void tap(std::uint8_t keycode, std::chrono::milliseconds hold) {
        key(keycode, true);
        std::this_thread::sleep_for(hold);
        key(keycode, false);
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail) {
        xcb_test_fake_input(connection_.get(), type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // A round trip: the server has handled the request when the reply arrives.
        std::free(xcb_get_input_focus_reply(connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
    }
    UniqueCPtr<xcb_connection_t, xcb_disconnect> connection_;
};

}  // namespace quillon::test
