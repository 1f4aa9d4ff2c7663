#pragma once
// Permission answers as a test sets them; counts how often each was asked.
#include <atomic>

#include "platform/PermissionProbes.h"

namespace quillon::platform::sim {

class SimPermissionProbes final : public PermissionProbes {
public:
    MicrophoneReach microphoneReach() override {
        ++microphoneCalls_;
        return microphone_.load();
    }
    bool keyListeningAllowed() override {
        ++keyListeningCalls_;
        return keyListening_.load();
    }

    // Control interface (tests only).
    void setMicrophoneReach(MicrophoneReach value) { microphone_.store(value); }
    // false: a sound server without a recording source.
    void setMicrophoneReachable(bool value) {
        microphone_.store(value ? MicrophoneReach::reachable : MicrophoneReach::noRecordingSource);
    }
    void setKeyListeningAllowed(bool value) { keyListening_.store(value); }
    int microphoneCalls() const { return microphoneCalls_.load(); }
    int keyListeningCalls() const { return keyListeningCalls_.load(); }

private:
    std::atomic<MicrophoneReach> microphone_{MicrophoneReach::reachable};
    std::atomic<bool> keyListening_{true};
    std::atomic<int> microphoneCalls_{0};
    std::atomic<int> keyListeningCalls_{0};
};

}  // namespace quillon::platform::sim
