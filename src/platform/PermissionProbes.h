#pragma once
// Whether the desktop gives this program what it needs to record and to listen to keys.
// Every probe may block for a short while: call them off the main thread.
#include <memory>

namespace quillon::platform {

// What a look for the microphone found.
enum class MicrophoneReach {
    reachable,          // a sound server with a recording source
    noSoundServer,      // no sound server answered
    noRecordingSource,  // a sound server with nothing to record from (outputs only)
};

class PermissionProbes {
public:
    virtual ~PermissionProbes() = default;
    // `reachable` when a sound server and a recording source on it answer within a short time;
    // `noSoundServer` without a server or when it does not answer in time, `noRecordingSource`
    // when the server has no source to record from.
    virtual MicrophoneReach microphoneReach() = 0;
    // True when the display accepts a listen-only key listener; false without a display.
    virtual bool keyListeningAllowed() = 0;
};

// The process-wide PermissionProbes: installed once at start-up. Aborts when none was installed.
PermissionProbes& permissionProbes();
void setPermissionProbes(std::shared_ptr<PermissionProbes> instance);
bool hasPermissionProbes();

}  // namespace quillon::platform
