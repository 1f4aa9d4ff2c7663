#pragma once
// A key source driven by the test: events are delivered on the calling thread while the
// source runs; listening can be refused or made to fail.
#include <mutex>

#include "platform/KeyEventSource.h"

namespace quillon::platform::sim {

class SimKeyEventSource final : public KeyEventSource {
public:
    bool preflight() override;
    StartResult start(Sink sink) override;
    void stop() override;

    // Control interface (tests only).
    void setAccessAllowed(bool allowed);  // false: "access denied"
    void setCreationFails(bool fails);    // true: start answers unavailable
    // Delivers `event` to the sink now, marked secure while the installed SecureInput says
    // on (as a system with secure input does); false when the source is not running.
    bool emit(Event event);
    bool press(std::uint16_t keyCode, std::chrono::milliseconds at, bool isAutoRepeat = false);
    bool release(std::uint16_t keyCode, std::chrono::milliseconds at);
    bool click(std::chrono::milliseconds at);
    bool disableTap();      // the system switched listening off for a moment ("tap disabled")
    bool loseConnection();  // listening ended for good; the source is no longer running
    bool running() const;
    int startCount() const;  // successful starts so far

private:
    mutable std::mutex mutex_;
    std::mutex deliveryMutex_;  // held while the sink runs, so stop() waits for it
    Sink sink_;
    bool running_ = false;
    bool accessAllowed_ = true;
    bool creationFails_ = false;
    int startCount_ = 0;
};

}  // namespace quillon::platform::sim
