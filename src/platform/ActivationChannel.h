#pragma once
// Reaches the copy of the program that already runs in this desktop session, and lets the
// running copy hear that it was launched again (the desktop's "show yourself" request).
#include <functional>
#include <optional>
#include <string>

namespace quillon::platform {

class ActivationChannel {
public:
    enum class Claim {
        owned,          // this process now answers for the program
        heldElsewhere,  // another running process answers for it
        unavailable,    // there is no session to claim anything in
    };

    virtual ~ActivationChannel() = default;
    // Claims the program's name in the session; while owned, every activation request from
    // another launch runs `onActivate` on the main thread. `unavailable` without a session bus.
    virtual Claim claim(std::function<void()> onActivate) = 0;
    // The executable file of the process holding the name; nothing when it cannot be told
    // (no holder, or its process cannot be read).
    virtual std::optional<std::string> holderExecutable() = 0;
    // This process's own executable file; empty when it cannot be read.
    virtual std::string ownExecutable() = 0;
    // Asks the holder to show itself; false when it refused or did not answer in time.
    virtual bool activateHolder() = 0;
};

}  // namespace quillon::platform
