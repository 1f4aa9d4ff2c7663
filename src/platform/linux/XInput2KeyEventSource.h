#pragma once
// Listen-only keys over XInput2 raw events: XI_RawKeyPress, XI_RawKeyRelease and
// XI_RawButtonPress selected on the root window for all master devices. Nothing is grabbed,
// so every key still reaches the focused window. A connection of its own is read on a thread
// of its own; key codes are translated to macOS codes (XKeycodeTable), lock keys dropped.
// Keys the XTEST device produces while this program injects keys itself are ignored.
// X11 hides no key from other clients, a focused password field included, so no event is
// marked secure: a shortcut pressed there reaches the session start, which refuses it and
// says why. Key events are never logged.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/KeyEventSource.h"

namespace quillon::platform::linux_impl {

class XInput2KeyEventSource final : public KeyEventSource {
public:
    // `display`: the X display to listen on; empty means $DISPLAY.
    explicit XInput2KeyEventSource(std::string display = {});
    ~XInput2KeyEventSource() override;
    XInput2KeyEventSource(const XInput2KeyEventSource&) = delete;
    XInput2KeyEventSource& operator=(const XInput2KeyEventSource&) = delete;

    // True when the display accepts our connection.
    bool preflight() override;
    // Unavailable without XInput2 2.1 (or its generic events) on the display.
    StartResult start(Sink sink) override;
    void stop() override;

private:
    struct Reader;
    const char* displayName() const;

    std::string display_;
    std::mutex mutex_;
    std::unique_ptr<Reader> reader_;
};

// What a press of X pointer button `button` is: a turn of the wheel for the buttons X gives the
// wheel (4 and 5 up and down, 6 and 7 left and right), a click for every other.
KeyEventSource::Kind kindOfButtonPress(std::uint32_t button);

}  // namespace quillon::platform::linux_impl
