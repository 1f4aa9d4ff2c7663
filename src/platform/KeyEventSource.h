#pragma once
// Listens to every key of the user's session without taking any of them: the events reach
// the focused application unchanged. Key codes are macOS virtual key codes, which is the form
// bindings are stored in; a key the source cannot translate gets a code of 128 or more.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillon::platform {

class KeyEventSource {
public:
    enum class Kind {
        keyDown,      // a key went down (modifiers included)
        keyUp,        // a key went up
        buttonDown,   // a pointer button went down (keyCode unused)
        wheelTurned,  // the pointer's wheel turned a notch, which moves no focus (keyCode unused)
        interrupted,  // listening stopped for a moment and resumed; events in between are lost
        lost,         // listening ended for good (the display went away); start again to resume
    };
    struct Event {
        Kind kind = Kind::keyDown;
        std::uint16_t keyCode = 0;
        bool isAutoRepeat = false;               // a press of a key that was already down
        std::chrono::milliseconds timestamp{0};  // monotonic, taken when the event was received
        // The system's secure input was on when the key was typed: it must not be looked at.
        // Only a system that hides keys from listeners sets it.
        bool secureInput = false;
    };
    // Called on the source's own thread, one event at a time, until stop() returns.
    using Sink = std::function<void(const Event&)>;
    enum class StartResult { started, unavailable };

    virtual ~KeyEventSource() = default;
    // True when this process may listen to keys now; false without a display that allows it.
    virtual bool preflight() = 0;
    // Begins delivering events to `sink`; unavailable when listening cannot be set up. A
    // source that runs already keeps its sink and answers started.
    virtual StartResult start(Sink sink) = 0;
    // Ends delivery: no call of the sink is running or follows once it returns. Safe when stopped.
    virtual void stop() = 0;
};

// The process-wide KeyEventSource: installed once at start-up. Aborts when none was installed.
KeyEventSource& keyEventSource();
void setKeyEventSource(std::shared_ptr<KeyEventSource> instance);
bool hasKeyEventSource();

}  // namespace quillon::platform
