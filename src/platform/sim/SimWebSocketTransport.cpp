/*
 * Plays the server end of a WebSocket in memory, with no network. Client calls and test controls
 * change one task's state under its mutex_, and pumpLocked() pairs an armed receive with the next
 * event, so the steps that arm a receive, add an event or end the connection call it. Completions
 * go to a queue shared by the transport's tasks or, in inline mode, are parked until flushInline()
 * runs them with the lock released. The transport builds tasks from its current settings and keeps
 * them for tests to inspect.
 */
#include "platform/sim/SimWebSocketTransport.h"

namespace quillon::platform::sim {

// A non-empty connectError becomes failure_ from the start: the task then never reports open, and
// its sends and receives fail with that text.
SimWebSocketTask::SimWebSocketTask(WebSocketRequest request, std::shared_ptr<SerialQueue> callbacks,
                                   Responder responder, std::string connectError, bool inlineCallbacks)
    : request_(std::move(request)),
      callbacks_(std::move(callbacks)),
      responder_(std::move(responder)),
      failure_(std::move(connectError)),
      inline_(inlineCallbacks) {}

// The caller must hold mutex_. Inline callbacks are only parked here, because running one under
// the lock would deadlock as soon as it called back into the task; the caller must reach
// flushInline() after unlocking.
void SimWebSocketTask::dispatchLocked(std::function<void()> callback) {
    if (inline_) {
        inlineReady_.push_back(std::move(callback));
    } else {
        callbacks_->async(std::move(callback));
    }
}

void SimWebSocketTask::flushInline() {
    std::vector<std::function<void()>> ready;
    {
        // Swapping the list out under the lock lets the callbacks run without it. A callback may
        // therefore call receive() or send(), whose own flushInline() runs what they add.
        std::lock_guard lock(mutex_);
        ready.swap(inlineReady_);
    }
    for (auto& callback : ready) callback();
}

void SimWebSocketTask::resume() {
    std::function<void()> onOpen;
    {
        std::lock_guard lock(mutex_);
        resumed_ = true;
        // onOpen_ is copied under the lock, so a handler set after this point is not called for
        // this resume.
        if (failure_.empty()) onOpen = onOpen_;
        // A receive armed before resume() was waiting for resumed_, so it is served now if an
        // event or a failure is there.
        pumpLocked();
    }
    changed_.notify_all();
    if (onOpen) {
        std::lock_guard lock(mutex_);
        dispatchLocked(onOpen);
    }
    flushInline();
}

void SimWebSocketTask::send(WebSocketMessage message, SendCompletion done) {
    std::optional<std::string> error;
    std::vector<std::string> answers;
    bool hold = false;
    {
        std::lock_guard lock(mutex_);
        // The checks run in order of precedence: a broken connection, then a cancelled one, then
        // the scripted send error. A send refused here is not recorded in sent_ and gets no
        // answers from the responder.
        if (!failure_.empty()) {
            error = failure_;
        } else if (closeCode_) {
            error = "cancelled";
        } else if (sendError_) {
            error = sendError_;
        } else {
            sent_.push_back(message);
            // The responder runs with mutex_ held, so it must not call back into this task. Its
            // answers join incoming_ behind events already waiting there.
            if (responder_) answers = responder_(message);
            for (auto& a : answers) incoming_.push_back({WebSocketMessage::Kind::text, std::move(a)});
            hold = holdSends_;
            // A held completion is moved away here, and hold then keeps the line after the unlock
            // from completing it a second time.
            if (hold) heldSends_.push_back(std::move(done));
            pumpLocked();
        }
    }
    changed_.notify_all();
    if (!hold) completeSend(std::move(done), std::move(error));
}

// Must be called without mutex_, which it takes itself. No error means the send succeeded. An
// empty done queues nothing, but the flush still runs callbacks parked earlier, such as a receive
// served by pumpLocked().
void SimWebSocketTask::completeSend(SendCompletion done, std::optional<std::string> error) {
    if (done) {
        std::lock_guard lock(mutex_);
        dispatchLocked([done = std::move(done), error = std::move(error)] { done(error); });
    }
    flushInline();
}

// Holds one receive at a time: arming another before the first was served replaces it, and the
// first is then not called.
void SimWebSocketTask::receive(ReceiveCompletion done) {
    {
        std::lock_guard lock(mutex_);
        receive_ = std::move(done);
        pumpLocked();
    }
    changed_.notify_all();
    flushInline();
}

// Hands the next event (or the failure) to an armed receive once the task runs.
void SimWebSocketTask::pumpLocked() {
    // Each armed receive gets one result. Queued events go before the failure: with two events
    // waiting when serverFail() is called, the next two receives get them and the third gets the
    // error.
    if (!receive_ || !resumed_) return;
    WebSocketReceiveResult result;
    if (!incoming_.empty()) {
        result.message = std::move(incoming_.front());
        incoming_.pop_front();
    } else if (!failure_.empty()) {
        result.error = failure_;
    } else if (closeCode_) {
        result.error = "cancelled";
    } else {
        // Nothing to deliver yet, so the receive stays armed until a later pump.
        return;
    }
    dispatchLocked([done = std::move(receive_), result = std::move(result)]() mutable { done(std::move(result)); });
    // A moved-from std::function has an unspecified state, so it is cleared explicitly; the test
    // for an armed receive depends on it being empty.
    receive_ = nullptr;
}

void SimWebSocketTask::cancel(int closeCode, const std::string& reason) {
    std::function<void(int, const std::string&)> onClose;
    std::vector<SendCompletion> held;
    {
        std::lock_guard lock(mutex_);
        // Only the first cancel counts. Later ones change neither the code nor the reason and do
        // not call onClose again.
        if (closeCode_) return;
        closeCode_ = closeCode;
        // Undelivered events are dropped before the pump, so an outstanding receive ends with an
        // error and not with an old message.
        incoming_.clear();
        // Held completions are taken out under the lock and finished after it, since
        // completeSend() locks mutex_ itself.
        held.swap(heldSends_);
        onClose = onClose_;
        pumpLocked();
    }
    changed_.notify_all();
    for (auto& done : held) completeSend(std::move(done), std::string("cancelled"));
    if (onClose) {
        std::lock_guard lock(mutex_);
        dispatchLocked([onClose, closeCode, reason] { onClose(closeCode, reason); });
    }
    flushInline();
}

void SimWebSocketTask::setOnOpen(std::function<void()> onOpen) {
    std::lock_guard lock(mutex_);
    onOpen_ = std::move(onOpen);
}

void SimWebSocketTask::setOnClose(std::function<void(int, const std::string&)> onClose) {
    std::lock_guard lock(mutex_);
    onClose_ = std::move(onClose);
}

bool SimWebSocketTask::resumed() const {
    std::lock_guard lock(mutex_);
    return resumed_;
}

std::optional<int> SimWebSocketTask::closeCode() const {
    std::lock_guard lock(mutex_);
    return closeCode_;
}

std::vector<WebSocketMessage> SimWebSocketTask::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

namespace {
// Keeps the order in which the messages were sent.
std::vector<std::string> ofKind(const std::vector<WebSocketMessage>& all, WebSocketMessage::Kind kind) {
    std::vector<std::string> out;
    for (const auto& m : all)
        if (m.kind == kind) out.push_back(m.data);
    return out;
}
}  // namespace

std::vector<std::string> SimWebSocketTask::sentTexts() const {
    return ofKind(sent(), WebSocketMessage::Kind::text);
}

std::vector<std::string> SimWebSocketTask::sentBinaries() const {
    return ofKind(sent(), WebSocketMessage::Kind::binary);
}

bool SimWebSocketTask::waitForSent(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping and after each wake-up, so messages sent before the
    // call count and spurious wake-ups do no harm.
    return changed_.wait_for(lock, timeout, [&] { return sent_.size() >= count; });
}

bool SimWebSocketTask::waitForReceiveArmed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // An armed receive alone is not enough: before resume() it can be armed while events still
    // wait in incoming_.
    return changed_.wait_for(lock, timeout, [&] { return static_cast<bool>(receive_) && incoming_.empty(); });
}

void SimWebSocketTask::serverSend(WebSocketMessage message) {
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(message));
        // The event goes straight to an armed receive if the task was resumed; otherwise it stays
        // queued for a later receive() or resume().
        pumpLocked();
    }
    changed_.notify_all();
    flushInline();
}

void SimWebSocketTask::serverFail(std::string error) {
    std::vector<SendCompletion> held;
    {
        std::lock_guard lock(mutex_);
        // failure_ stays set, so later sends fail as well, and it takes precedence over
        // "cancelled" if the client cancels afterwards.
        failure_ = error;
        held.swap(heldSends_);
        pumpLocked();
    }
    changed_.notify_all();
    for (auto& done : held) completeSend(std::move(done), error);
    flushInline();
}

void SimWebSocketTask::holdSendCompletions() {
    std::lock_guard lock(mutex_);
    holdSends_ = true;
}

void SimWebSocketTask::releaseSendCompletions() {
    std::vector<SendCompletion> held;
    {
        std::lock_guard lock(mutex_);
        // Cleared together with taking the list, so a send either is in the released batch or
        // completes by itself.
        holdSends_ = false;
        held.swap(heldSends_);
    }
    // Completes the held sends as successes, in the order they were sent.
    for (auto& done : held) completeSend(std::move(done), std::nullopt);
}

void SimWebSocketTask::setSendError(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    sendError_ = std::move(error);
}

void SimWebSocketTask::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

// All tasks share this one queue, which is what lets drain() wait for the queued callbacks of
// every task at once.
SimWebSocketTransport::SimWebSocketTransport() : callbacks_(std::make_shared<SerialQueue>("quillon.sim.websocket")) {}

std::shared_ptr<WebSocketTask> SimWebSocketTransport::makeTask(const WebSocketRequest& request) {
    std::shared_ptr<SimWebSocketTask> task;
    {
        // The settings are read and the task is stored under one lock, so a setter running at the
        // same time applies wholly before or after this task.
        std::lock_guard lock(mutex_);
        task = std::make_shared<SimWebSocketTask>(request, callbacks_, responder_, connectError_, inlineCallbacks_);
        tasks_.push_back(task);
    }
    changed_.notify_all();
    return task;
}

std::vector<std::shared_ptr<SimWebSocketTask>> SimWebSocketTransport::tasks() const {
    std::lock_guard lock(mutex_);
    return tasks_;
}

std::shared_ptr<SimWebSocketTask> SimWebSocketTransport::lastTask() const {
    std::lock_guard lock(mutex_);
    // Null until the first task is made.
    return tasks_.empty() ? nullptr : tasks_.back();
}

bool SimWebSocketTransport::waitForTasks(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return tasks_.size() >= count; });
}

void SimWebSocketTransport::setResponder(SimWebSocketTask::Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

// A task fixes its mode when it is made, so tasks that already exist keep theirs.
void SimWebSocketTransport::setInlineCallbacks(bool inlineCallbacks) {
    std::lock_guard lock(mutex_);
    inlineCallbacks_ = inlineCallbacks;
}

void SimWebSocketTransport::setConnectError(std::string error) {
    std::lock_guard lock(mutex_);
    connectError_ = std::move(error);
}

}  // namespace quillon::platform::sim
