/*
 * Listens to the platform's key events and turns completed shortcuts into action callbacks, or
 * into results for a capture or verification in progress. The source's thread only forwards
 * events: input goes to eventQueue_, where recognizer_ and mode_ are used, while interruptions and
 * losses go to the main queue. Starting, stopping and health changes belong to the main thread,
 * and results and actions are delivered there. Each start takes a new generation number, by which
 * late health posts and source notices from an earlier run are recognised and dropped. The
 * configuration is an immutable object behind a mutex, since both sides read it.
 */
#include "hotkeys/UnifiedHotkeyRuntime.h"

#include <algorithm>
#include <utility>

#include "base/SharedInstance.h"
#include "platform/UserInputCount.h"

namespace quillon {

namespace {

constexpr KeyCode kEscape = 53;
constexpr Millis kMaximumTapDuration{800};

SharedSlot<UnifiedHotkeyRuntime>& sharedSlot() {
    // Never destroyed: the listener lives as long as the process, and tearing its queue down
    // during exit could still post to a main queue that is gone.
    static auto* slot =
        new SharedSlot<UnifiedHotkeyRuntime>("UnifiedHotkeyRuntime", [] { return UnifiedHotkeyRuntime::create(); });
    return *slot;
}

}  // namespace

// Starting from the default configuration means configuration_ is never null; its readers
// dereference it without a check.
UnifiedHotkeyRuntime::UnifiedHotkeyRuntime()
    : configuration_(std::make_shared<const ShortcutConfiguration>(ShortcutConfiguration::defaultConfiguration())) {
    recognizer_.maximumTapDuration = kMaximumTapDuration;
}

// The object must be owned by a shared_ptr, because the work posted to the main queue locks
// weak_from_this() and would do nothing without one.
std::shared_ptr<UnifiedHotkeyRuntime> UnifiedHotkeyRuntime::create() {
    return std::shared_ptr<UnifiedHotkeyRuntime>(new UnifiedHotkeyRuntime());
}

std::shared_ptr<UnifiedHotkeyRuntime> UnifiedHotkeyRuntime::shared() {
    return sharedSlot().pointer();
}

void UnifiedHotkeyRuntime::resetSharedForTesting(std::shared_ptr<UnifiedHotkeyRuntime> replacement) {
    sharedSlot().reset(std::move(replacement));
}

UnifiedHotkeyRuntime::~UnifiedHotkeyRuntime() {
    // The sink points at this object: no call of it may outlive us.
    stopSource();
}

// ---- Main thread ------------------------------------------------------------------------

bool UnifiedHotkeyRuntime::start() {
    assertMainThread();
    platform::KeyEventSource& source = platform::keyEventSource();
    // Checked before the running test, so calling start() again also notices that permission has
    // gone. stop() sets the health to stopped, so permissionDenied has to be set after it.
    if (!source.preflight()) {
        if (runningSource_) stop();
        setHealth(ShortcutRuntimeHealth::permissionDenied);
        return false;
    }
    // Already listening: the source, its sink and the generation stay as they are and only the
    // health is refreshed.
    if (runningSource_) {
        setHealth(ShortcutRuntimeHealth::active);
        return true;
    }
    // Raised before the sink is made, so the sink carries this run's number. If it becomes 5,
    // stopSource() moves on to 6 and anything still posted with 5 is ignored.
    const std::uint64_t generation = ++generation_;
    if (source.start(makeSink(generation)) != platform::KeyEventSource::StartResult::started) {
        setHealth(ShortcutRuntimeHealth::unavailable);
        return false;
    }
    // Set only after a successful start, so stopSource() does not stop a source that failed to
    // start.
    runningSource_ = &source;
    setHealth(ShortcutRuntimeHealth::active);
    return true;
}

// The source is stopped before the recognizer is reset, and sync waits for that reset, so no
// half-finished press is left for the next start. The mode is untouched: a pending capture stays
// pending.
void UnifiedHotkeyRuntime::stop() {
    assertMainThread();
    stopSource();
    eventQueue_.sync([this] { recognizer_.reset(); });
    setHealth(ShortcutRuntimeHealth::stopped);
}

// Does nothing when not listening, so an earlier health value is kept. Otherwise permissionDenied
// replaces the stopped value that stop() has just set.
void UnifiedHotkeyRuntime::accessLost() {
    assertMainThread();
    if (!runningSource_) return;
    stop();
    setHealth(ShortcutRuntimeHealth::permissionDenied);
}

// The generation goes up even when nothing is running, which outdates notices still waiting on the
// main queue. Clearing runningSource_ makes a second call harmless, as when the destructor follows
// stop().
void UnifiedHotkeyRuntime::stopSource() {
    ++generation_;
    if (!runningSource_) return;
    runningSource_->stop();
    runningSource_ = nullptr;
}

// An invalid configuration is refused before anything changes, so the previous one stays in use.
// When start() fails instead, the result is also false but the new configuration is already in
// place.
bool UnifiedHotkeyRuntime::activate(const ShortcutConfiguration& configuration) {
    assertMainThread();
    if (configuration.firstValidationIssue()) return false;
    setConfiguration(configuration);
    return start();
}

ShortcutConfiguration UnifiedHotkeyRuntime::configuration() const {
    std::lock_guard lock(configurationMutex_);
    return *configuration_;
}

// Replaces the whole object instead of editing it, so dispatch() can go on reading the old one
// through its own pointer. The copy is made before the lock is taken, which keeps the lock short.
void UnifiedHotkeyRuntime::setConfiguration(const ShortcutConfiguration& configuration) {
    assertMainThread();
    auto next = std::make_shared<const ShortcutConfiguration>(configuration);
    std::lock_guard lock(configurationMutex_);
    configuration_ = std::move(next);
}

void UnifiedHotkeyRuntime::setOnAction(ActionHandler handler) {
    assertMainThread();
    onAction_ = std::move(handler);
}

// Repeats are dropped here, so handleEvent can post a health value for each hidden key without
// setting it again each time.
void UnifiedHotkeyRuntime::setHealth(ShortcutRuntimeHealth health) {
    if (health_.get() != health) health_.set(health);
}

// The generation is compared when the task runs, on the main thread where it changes. A
// secureInput notice from a key handled just before stop() therefore cannot overwrite the stopped
// state.
void UnifiedHotkeyRuntime::postHealth(ShortcutRuntimeHealth health, std::uint64_t generation) {
    MainQueue::shared().post([weak = weak_from_this(), health, generation] {
        auto self = weak.lock();
        if (self && self->runningSource_ && self->generation_ == generation) self->setHealth(health);
    });
}

platform::KeyEventSource::Sink UnifiedHotkeyRuntime::makeSink(std::uint64_t generation) {
    // Runs on the source's thread for every key of the session: it only hands the event on.
    // The source itself says whether secure input hid the key, as it alone can tell cheaply.
    return [this, generation](const Event& event) {
        using Kind = platform::KeyEventSource::Kind;
        // These two lead to changes of health and perhaps a stop, which belong to the main thread,
        // so they bypass the event queue. The weak pointer covers a task that runs after the
        // runtime is gone.
        if (event.kind == Kind::interrupted || event.kind == Kind::lost) {
            MainQueue::shared().post([weak = weak_from_this(), kind = event.kind, generation] {
                auto self = weak.lock();
                if (!self) return;
                if (kind == Kind::interrupted)
                    self->sourceInterrupted(generation);
                else
                    self->sourceLost(generation);
            });
            return;
        }
        // The event is captured by value, as the reference is only good for the duration of this
        // call.
        eventQueue_.async([this, event, generation] { handleEvent(event, generation); });
    };
}

void UnifiedHotkeyRuntime::sourceInterrupted(std::uint64_t generation) {
    if (!runningSource_ || generation != generation_) return;
    // Keys pressed while listening was off are unknown: start from a clean state.
    eventQueue_.async([this] { recognizer_.reset(); });
    // Setting active alone would be dropped by setHealth() when the health is active already;
    // passing through recovering makes the interruption visible as a change.
    setHealth(ShortcutRuntimeHealth::recovering);
    setHealth(ShortcutRuntimeHealth::active);
}

void UnifiedHotkeyRuntime::sourceLost(std::uint64_t generation) {
    if (!runningSource_ || generation != generation_) return;
    // This also raises the generation, so a second loss notice from the same run fails the check
    // above.
    stop();
    // The permission monitor starts it again once a display allows listening.
    setHealth(ShortcutRuntimeHealth::unavailable);
}

// ---- Any thread -------------------------------------------------------------------------

void UnifiedHotkeyRuntime::beginCapture(ResultCallback callback) {
    // Replaces whatever mode was set; the callback of a capture or verification still pending is
    // discarded without a result.
    eventQueue_.async([this, callback = std::move(callback)]() mutable {
        changeMode({Mode::capture, std::move(callback), {}});
    });
}

void UnifiedHotkeyRuntime::beginVerification(const ShortcutDescriptor& expected, ResultCallback callback) {
    // Normalized here because signatures keep duplicates: an expected {55, 55} with key 53 would
    // read "55+55:53" and not match a typed "55:53".
    eventQueue_.async([this, expected = expected.normalized(), callback = std::move(callback)]() mutable {
        changeMode({Mode::verify, std::move(callback), std::move(expected)});
    });
}

// Goes back to the default mode without reporting to a pending callback; cancelCapture() is the
// call that reports.
void UnifiedHotkeyRuntime::endCapture() {
    eventQueue_.async([this] { changeMode({}); });
}

void UnifiedHotkeyRuntime::cancelCapture() {
    eventQueue_.async([this] {
        // Taken out before changeMode() overwrites mode_. After a capture has delivered its
        // candidate the mode is suspended, so no second result is posted.
        ResultCallback pending;
        if (mode_.mode == Mode::capture || mode_.mode == Mode::verify) pending = std::move(mode_.callback);
        changeMode({});
        if (pending) postResult(std::move(pending), ShortcutCaptureResult::cancelled());
    });
}

void UnifiedHotkeyRuntime::waitForEventQueue() {
    eventQueue_.sync([] {});
}

// Reads mode_ on the queue that changes it, so no lock is needed and changes queued earlier are
// seen.
UnifiedHotkeyRuntime::Mode UnifiedHotkeyRuntime::modeForTesting() {
    Mode mode = Mode::runtime;
    eventQueue_.sync([&] { mode = mode_.mode; });
    return mode;
}

// ---- Event queue ------------------------------------------------------------------------

void UnifiedHotkeyRuntime::changeMode(ModeState next) {
    mode_ = std::move(next);
    // Keys held across the change must not complete a binding in the new mode: the release of a
    // modifier the recognizer did not see go down yields nothing.
    recognizer_.reset();
}

void UnifiedHotkeyRuntime::postResult(ResultCallback callback, ShortcutCaptureResult result) {
    if (!callback) return;
    MainQueue::shared().post([callback = std::move(callback), result = std::move(result)] { callback(result); });
}

void UnifiedHotkeyRuntime::handleEvent(const Event& event, std::uint64_t generation) {
    // Counted before the secure-input check, so clicks and keys count as user input even while
    // secure input is on.
    countUserInput(event);
    if (event.secureInput) {
        // Keys typed while the system's secure input is on are not looked at.
        recognizer_.reset();
        // The end of secure input shows only in the first later event without the flag, so this
        // remembers to restore the active health then.
        secureInputWasActive_ = true;
        postHealth(ShortcutRuntimeHealth::secureInput, generation);
        return;
    }
    if (secureInputWasActive_) {
        secureInputWasActive_ = false;
        postHealth(ShortcutRuntimeHealth::active, generation);
    }
    // A modifier held over a click or a turn of the wheel was meant for them (Ctrl and the
    // wheel zoom), not tapped.
    if (event.kind == platform::KeyEventSource::Kind::buttonDown ||
        event.kind == platform::KeyEventSource::Kind::wheelTurned) {
        // Spoils only a pending tap; a combination whose ordinary key is already down can still
        // complete. The next modifier pressed with nothing else held starts a fresh tap.
        recognizer_.spoilModifierTap();
        return;
    }
    // Tested before the recognizer sees the key, so Esc cancels whatever modifiers are held and
    // cannot itself be captured. Its release finds no pending key after the reset, so it triggers
    // nothing in the mode returned to.
    if (event.kind == platform::KeyEventSource::Kind::keyDown && event.keyCode == kEscape &&
        (mode_.mode == Mode::capture || mode_.mode == Mode::verify)) {
        ResultCallback pending = std::move(mode_.callback);
        mode_ = {};
        recognizer_.reset();
        postResult(std::move(pending), ShortcutCaptureResult::cancelled());
        return;
    }
    const auto kind = recognizerKind(event);
    if (!kind) return;
    // The recognizer rejects a release marked as a repeat, so the flag is passed on for presses
    // only.
    const bool repeat = *kind == ShortcutKeyEventKind::keyDown && event.isAutoRepeat;
    if (auto binding = recognizer_.handle(*kind, event.keyCode, repeat, event.timestamp))
        dispatch(binding->normalized());
}

void UnifiedHotkeyRuntime::countUserInput(const Event& event) const {
    // The source leaves out the keys the program posts itself. The shortcut's own keys are the
    // user's way of asking for the delivery, not a move elsewhere; nor is a turn of the wheel,
    // which scrolls and leaves the focus where it was.
    using Kind = platform::KeyEventSource::Kind;
    if (event.kind == Kind::buttonDown || (event.kind == Kind::keyDown && !isShortcutKey(event.keyCode)))
        platform::UserInputCount::record();
}

// Compares single codes, not whole combinations: with a binding of 55+58:53, each of the three
// keys counts as a shortcut key even when pressed alone, while 54 does not.
bool UnifiedHotkeyRuntime::isShortcutKey(KeyCode code) const {
    std::lock_guard lock(configurationMutex_);
    for (const ShortcutDescriptor* binding : {&configuration_->dictation, &configuration_->quickAnswer}) {
        const auto& modifiers = binding->modifierKeyCodes;
        if (binding->primaryKeyCode == code || std::find(modifiers.begin(), modifiers.end(), code) != modifiers.end())
            return true;
    }
    return false;
}

std::optional<ShortcutKeyEventKind> UnifiedHotkeyRuntime::recognizerKind(const Event& event) {
    const bool down = event.kind == platform::KeyEventSource::Kind::keyDown;
    if (!down && event.kind != platform::KeyEventSource::Kind::keyUp) return std::nullopt;
    if (!ShortcutDescriptor::isModifierKeyCode(event.keyCode))
        return down ? ShortcutKeyEventKind::keyDown : ShortcutKeyEventKind::keyUp;
    // The event says which way a modifier went; a held modifier's repeated press adds nothing.
    if (down && event.isAutoRepeat) return std::nullopt;
    return down ? ShortcutKeyEventKind::modifierDown : ShortcutKeyEventKind::modifierUp;
}

void UnifiedHotkeyRuntime::dispatch(const ShortcutDescriptor& binding) {
    switch (mode_.mode) {
        case Mode::capture: {
            // Moved out first, since replacing mode_ would destroy it. Suspended mode then keeps
            // further bindings from running actions until the mode is changed again.
            ResultCallback callback = std::move(mode_.callback);
            mode_ = {Mode::suspended, nullptr, {}};
            postResult(std::move(callback), ShortcutCaptureResult::candidate(binding));
            return;
        }
        case Mode::verify: {
            ResultCallback callback = std::move(mode_.callback);
            // Must be read before mode_ is cleared, which discards the expected binding. Only key
            // codes are compared, so a default binding matches the typed one, whose origin is
            // user.
            const bool same = binding.bindingSignature() == mode_.expected.bindingSignature();
            mode_ = {};
            postResult(std::move(callback),
                       same ? ShortcutCaptureResult::verified() : ShortcutCaptureResult::mismatch(binding));
            return;
        }
        case Mode::runtime: break;
        case Mode::suspended: return;
    }
    // Only the pointer is copied under the lock; the comparisons below run without it and see one
    // consistent configuration even if it is replaced meanwhile.
    std::shared_ptr<const ShortcutConfiguration> configuration;
    {
        std::lock_guard lock(configurationMutex_);
        configuration = configuration_;
    }
    const std::string signature = binding.bindingSignature();
    std::optional<ShortcutAction> action;
    // The stored bindings are normalized so that order and duplicates do not prevent a match.
    // Dictation is tested first and wins if both actions share the same keys.
    if (signature == configuration->dictation.normalized().bindingSignature())
        action = ShortcutAction::dictation;
    else if (signature == configuration->quickAnswer.normalized().bindingSignature())
        action = ShortcutAction::quickAnswer;
    if (!action) return;
    // The handler is looked up when the task runs, on the main thread where setOnAction() sets it,
    // so a handler replaced in the meantime is the one called.
    MainQueue::shared().post([weak = weak_from_this(), action = *action] {
        auto self = weak.lock();
        if (self && self->onAction_) self->onAction_(action);
    });
}

}  // namespace quillon
