#pragma once
// The desktop's answers to what the program needs: a PulseAudio server with a recording
// source (the microphone) and an X display with XInput2 2.1 or later (key listening).
#include <chrono>
#include <string>

#include "platform/PermissionProbes.h"

namespace quillon::platform::linux_impl {

class LinuxPermissionProbes final : public PermissionProbes {
public:
    // The sound server must answer within `timeout`, or the microphone counts as unreachable.
    // `display`: the X display asked about key listening; empty means $DISPLAY.
    explicit LinuxPermissionProbes(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000),
                                   std::string display = {});

    bool microphoneReachable() override;
    bool keyListeningAllowed() override;

private:
    std::chrono::milliseconds timeout_;
    std::string display_;
};

}  // namespace quillon::platform::linux_impl
