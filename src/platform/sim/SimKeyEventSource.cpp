/*
 * Delivers simulated key events synchronously to the sink given to start(). The helpers such as
 * press() and click() build an event and pass it to emit(), which works only between a start and a
 * stop or a lost event. mutex_ guards the state, while deliveryMutex_ is held around the sink
 * call; where both are needed, deliveryMutex_ is taken first.
 */
#include "platform/sim/SimKeyEventSource.h"

#include "platform/SecureInput.h"

namespace quillon::platform::sim {

bool SimKeyEventSource::preflight() {
    std::lock_guard lock(mutex_);
    return accessAllowed_;
}

KeyEventSource::StartResult SimKeyEventSource::start(Sink sink) {
    std::lock_guard lock(mutex_);
    // Starting again while running keeps the first sink, ignores the new one and is not counted.
    if (running_) return StartResult::started;
    if (creationFails_) return StartResult::unavailable;
    sink_ = std::move(sink);
    running_ = true;
    ++startCount_;
    return StartResult::started;
}

void SimKeyEventSource::stop() {
    // Waits for a delivery in progress, so the old sink is not running once this returns. For the
    // same reason the sink itself must not call stop().
    std::lock_guard delivery(deliveryMutex_);
    std::lock_guard lock(mutex_);
    running_ = false;
    sink_ = nullptr;
}

void SimKeyEventSource::setAccessAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    accessAllowed_ = allowed;
}

void SimKeyEventSource::setCreationFails(bool fails) {
    std::lock_guard lock(mutex_);
    creationFails_ = fails;
}

bool SimKeyEventSource::emit(Event event) {
    // Like a system whose secure input hides keys: the event says so while it is on.
    event.secureInput = hasSecureInput() && secureInput().state() == SecureInput::State::on;
    std::lock_guard delivery(deliveryMutex_);
    Sink sink;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return false;
        // The copy lets the sink run without mutex_, so it can call running() or the setters.
        sink = sink_;
        // Cleared before delivery: the sink already sees a stopped source and may start it again,
        // while later events are refused.
        if (event.kind == Kind::lost) running_ = false;
    }
    sink(event);
    return true;
}

bool SimKeyEventSource::press(std::uint16_t keyCode, std::chrono::milliseconds at, bool isAutoRepeat) {
    return emit({Kind::keyDown, keyCode, isAutoRepeat, at});
}

bool SimKeyEventSource::release(std::uint16_t keyCode, std::chrono::milliseconds at) {
    return emit({Kind::keyUp, keyCode, false, at});
}

bool SimKeyEventSource::click(std::chrono::milliseconds at) {
    return emit({Kind::buttonDown, 0, false, at});
}

// Unlike a lost connection, this leaves the source running, so later events are still delivered.
bool SimKeyEventSource::disableTap() {
    return emit({Kind::interrupted, 0, false, std::chrono::milliseconds{0}});
}

bool SimKeyEventSource::loseConnection() {
    return emit({Kind::lost, 0, false, std::chrono::milliseconds{0}});
}

bool SimKeyEventSource::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int SimKeyEventSource::startCount() const {
    std::lock_guard lock(mutex_);
    return startCount_;
}

}  // namespace quillon::platform::sim
