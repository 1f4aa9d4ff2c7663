#pragma once
// Whether the desktop gives this program what it needs to record and to listen to keys.
// Every probe may block for a short while: call them off the main thread.
#include <memory>

namespace quillon::platform {

class PermissionProbes {
public:
    virtual ~PermissionProbes() = default;
    // True when a sound server and a recording source on it answer within a short time;
    // false without a server, without a source or on a time-out.
    virtual bool microphoneReachable() = 0;
    // True when the display accepts a listen-only key listener; false without a display.
    virtual bool keyListeningAllowed() = 0;
};

// The process-wide PermissionProbes: installed once at start-up. Aborts when none was installed.
PermissionProbes& permissionProbes();
void setPermissionProbes(std::shared_ptr<PermissionProbes> instance);
bool hasPermissionProbes();

}  // namespace quillon::platform
