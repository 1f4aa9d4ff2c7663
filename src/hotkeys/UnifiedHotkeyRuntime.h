#pragma once
// The one process-wide listener for the two global shortcuts. It watches every key of the
// session through the KeyEventSource port (listen-only: nothing is grabbed, changed or
// delayed), feeds the keys to a recogniser on its serial queue "com.quillon.shortcut-events",
// and either fires the matching action on the main thread or, while the set-up view records
// or verifies a binding, hands the recognised binding to it. It publishes its health for the
// permission monitor, and counts the user's keys and clicks other than the shortcuts' keys in
// platform::UserInputCount, where delivery looks before it sends keys.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/Dispatch.h"
#include "base/Observable.h"
#include "hotkeys/ShortcutConfiguration.h"
#include "hotkeys/ShortcutSequenceRecognizer.h"
#include "platform/KeyEventSource.h"

namespace quillon {

enum class ShortcutRuntimeHealth { stopped, active, permissionDenied, unavailable, secureInput, recovering };

// What recording and verification report.
struct ShortcutCaptureResult {
    enum class Kind { candidate, mismatch, verified, cancelled };
    Kind kind = Kind::cancelled;
    std::optional<ShortcutDescriptor> descriptor;  // the recognised binding of candidate and mismatch

    static ShortcutCaptureResult candidate(ShortcutDescriptor d) { return {Kind::candidate, std::move(d)}; }
    static ShortcutCaptureResult mismatch(ShortcutDescriptor d) { return {Kind::mismatch, std::move(d)}; }
    static ShortcutCaptureResult verified() { return {Kind::verified, std::nullopt}; }
    static ShortcutCaptureResult cancelled() { return {Kind::cancelled, std::nullopt}; }
    bool operator==(const ShortcutCaptureResult&) const = default;
};

class UnifiedHotkeyRuntime : public std::enable_shared_from_this<UnifiedHotkeyRuntime> {
public:
    using ActionHandler = std::function<void(ShortcutAction)>;
    // Called on the main thread.
    using ResultCallback = std::function<void(const ShortcutCaptureResult&)>;
    enum class Mode { capture, verify, runtime, suspended };

    // A listener of its own (tests); the program uses shared().
    static std::shared_ptr<UnifiedHotkeyRuntime> create();
    // The process-wide listener, made on first use and kept for the life of the process.
    static std::shared_ptr<UnifiedHotkeyRuntime> shared();
    // Tests: install `replacement` (or drop the instance, so the next use makes a new one).
    static void resetSharedForTesting(std::shared_ptr<UnifiedHotkeyRuntime> replacement = nullptr);

    ~UnifiedHotkeyRuntime();
    UnifiedHotkeyRuntime(const UnifiedHotkeyRuntime&) = delete;
    UnifiedHotkeyRuntime& operator=(const UnifiedHotkeyRuntime&) = delete;

    // Main thread only (each aborts elsewhere).
    // Makes sure the key source runs: true when the listener is active afterwards;
    // false with health permissionDenied (no access; a running source is stopped first)
    // or unavailable (the source could not be set up).
    bool start();
    // Stops the key source and resets the recogniser; health stopped.
    void stop();
    // Access to the keys went away while the source ran: stops it and reports
    // permissionDenied. Does nothing while the listener is not running.
    void accessLost();
    // Validates both bindings against each other; on an issue false and nothing changes.
    // Otherwise the pair is put in force and the result of start() returned.
    bool activate(const ShortcutConfiguration& configuration);
    // The bindings in force (the defaults until something else is set).
    ShortcutConfiguration configuration() const;
    // Puts `configuration` in force as it is (the caller validated it).
    void setConfiguration(const ShortcutConfiguration& configuration);
    void setOnAction(ActionHandler handler);
    const Published<ShortcutRuntimeHealth, UnifiedHotkeyRuntime>& health() const { return health_; }
    [[nodiscard]] Subscription subscribeHealth(Published<ShortcutRuntimeHealth, UnifiedHotkeyRuntime>::Handler handler) {
        return health_.subscribe(std::move(handler));
    }

    // Any thread: each step is queued on the event queue, so a key already queued is
    // handled in the old mode. A callback of an earlier capture or verification is dropped
    // without being called.
    // The next completed binding is a recording (candidate), after which bindings are
    // ignored until verification or endCapture.
    void beginCapture(ResultCallback callback);
    // The next completed binding is compared with `expected` (verified or mismatch).
    void beginVerification(const ShortcutDescriptor& expected, ResultCallback callback);
    // Back to firing shortcuts; a pending callback is dropped.
    void endCapture();
    // Back to firing shortcuts; a pending capture or verification hears cancelled.
    void cancelCapture();

    // Tests: wait until everything queued on the event queue so far has run.
    void waitForEventQueue();
    Mode modeForTesting();

private:
    UnifiedHotkeyRuntime();

    using Event = platform::KeyEventSource::Event;
    struct ModeState {
        Mode mode = Mode::runtime;
        ResultCallback callback;      // capture and verify
        ShortcutDescriptor expected;  // verify, normalised
    };

    platform::KeyEventSource::Sink makeSink(std::uint64_t generation);
    void setHealth(ShortcutRuntimeHealth health);
    // From the event queue: applied on the main thread unless the listener was stopped or
    // restarted since (a stale report must not overwrite the current health).
    void postHealth(ShortcutRuntimeHealth health, std::uint64_t generation);
    void sourceInterrupted(std::uint64_t generation);
    void sourceLost(std::uint64_t generation);
    void stopSource();

    // Event queue only.
    void handleEvent(const Event& event, std::uint64_t generation);
    // Counts a key-down or click of the user's in platform::UserInputCount, unless the key
    // belongs to one of the shortcuts.
    void countUserInput(const Event& event) const;
    bool isShortcutKey(KeyCode code) const;
    std::optional<ShortcutKeyEventKind> recognizerKind(const Event& event);
    void dispatch(const ShortcutDescriptor& binding);
    void changeMode(ModeState next);
    void postResult(ResultCallback callback, ShortcutCaptureResult result);

    // Main thread.
    Published<ShortcutRuntimeHealth, UnifiedHotkeyRuntime> health_{ShortcutRuntimeHealth::stopped};
    ActionHandler onAction_;
    platform::KeyEventSource* runningSource_ = nullptr;  // the source we started, while it runs
    std::uint64_t generation_ = 0;                       // raised at every start and stop

    // Written on the main thread, read whole by the event queue.
    mutable std::mutex configurationMutex_;
    std::shared_ptr<const ShortcutConfiguration> configuration_;

    // Event queue.
    ShortcutSequenceRecognizer recognizer_;
    ModeState mode_;
    bool secureInputWasActive_ = false;

    // Last, so that it is destroyed first: its remaining tasks still find the rest alive.
    SerialQueue eventQueue_{"com.quillon.shortcut-events"};
};

}  // namespace quillon
