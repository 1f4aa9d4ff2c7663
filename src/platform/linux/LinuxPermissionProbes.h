#pragma once
// The desktop's answers to what the program needs: a PulseAudio server with a recording
// source (the microphone) and an X display with XInput2 2.1 or later (key listening).
//
// The monitor asks every 1.5 s for the life of the program, so each probe keeps its
// connection open and only reconnects after it broke: connecting anew each time cost more
// than everything else the idle program does. Over a kept connection a probe asks its server
// nothing while nothing changed: the sound server announces sources that come and go, and a
// display that went away shows as the end of its stream.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/PermissionProbes.h"
#include "platform/linux/XInput2Display.h"

namespace quillon::platform::linux_impl {

class LinuxPermissionProbes final : public PermissionProbes {
public:
    // The sound server must answer within `timeout`, or it counts as absent.
    // `display`: the X display asked about key listening; empty means $DISPLAY.
    explicit LinuxPermissionProbes(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000),
                                   std::string display = {});
    ~LinuxPermissionProbes() override;

    MicrophoneReach microphoneReach() override;
    bool keyListeningAllowed() override;

private:
    class SoundServerLink;

    std::chrono::milliseconds timeout_;
    std::string display_;
    std::mutex soundMutex_;
    std::unique_ptr<SoundServerLink> sound_;  // absent until the first probe and after a failure
    std::mutex displayMutex_;
    std::optional<XInput2Display> x_;  // absent until the first probe and after a failure
};

}  // namespace quillon::platform::linux_impl
