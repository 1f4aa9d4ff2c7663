/*
 * Runs one live recognition attempt over a WebSocket, from microphone chunks to the server's text.
 * Captured chunks are cut into frames that are kept for a replay and either sent at once or queued
 * until session_started arrives and the drain replays them; the end message follows the last
 * queued frame. Shared state sits under lock_, while messages go out in order through sendQueue_.
 * Methods decide under the lock and act after releasing it, because most helpers take it again.
 * Queues, timers and callbacks hold the engine weakly, and terminal_ marks a connection that is
 * finished.
 */
#include "speech/BackendLiveASR.h"

#include <algorithm>

#include "base/Json.h"
#include "base/Text.h"
#include "speech/BackendASRProtocol.h"

namespace quillon {

namespace {

constexpr Millis kKeepaliveInterval{15000};
// Must stay below the keepalive interval: a ping is judged at the following tick, when it is about
// 15 s old, so an unanswered one is already past 10 s.
constexpr Millis kKeepaliveMissAfter{10000};
constexpr std::int64_t kKeepaliveMissLimit = 2;
constexpr Millis kWarmSessionMaxAge{180000};
// Three keepalive intervals, so a session can lose an acknowledgement or two and still be offered
// for reuse.
constexpr Millis kWarmHealthMaxAge{45000};
// Applies only before session_started, when no acknowledgement exists to judge the connection by.
constexpr Millis kConnectingHealthyFor{8000};
constexpr Millis kLeadIn{80};
// A cancelled session that the server never ends is closed after this long.
constexpr Millis kCancelCloseAfter{12000};

// Guards only the handler pointer. log() copies the handler and calls it after releasing this
// mutex.
std::mutex logHandlerMutex;
std::function<void(const std::string&)> logHandler;

std::mutex projectionMutex;  // hotwordProjectionLock
// The returned reference may be used only while projectionMutex is held. The function-local static
// is built on first use, so it does not depend on the initialisation order of other globals.
ASRHotwordProjection& sharedProjectionLocked() {
    static ASRHotwordProjection projection{MemorySnapshot::kEmptyVersion, {}, {}, {}};
    return projection;
}

// Rounds toward zero and clamps negative spans: 1.9 ms gives 1, and -5 ms gives 0.
std::int64_t wholeMillis(MonoTime::duration d) {
    return std::max<std::int64_t>(std::chrono::duration_cast<Millis>(d).count(), 0);
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace

// Holds the handle of the next tick. Whether keepaliveTimer_ is set doubles as the "keepalive is
// running" flag, which keepaliveTick() checks.
struct BackendLiveASR::KeepaliveTimer {
    ScheduledTask next;
};

// ---------------------------------------------------------------------------------------
// Making an engine

std::shared_ptr<BackendLiveASR> BackendLiveASR::create(ASRConfig cfg, Uuid attemptID,
                                                       std::optional<ASRHotwordProjection> hotwordProjection,
                                                       std::shared_ptr<BackendASRServices> services) {
    // The projection is fixed here for the engine's whole life; a later
    // setSharedHotwordProjection() reaches only engines created after it.
    if (!hotwordProjection) hotwordProjection = sharedHotwordProjection();
    if (!services) services = BackendASRServices::shared();
    // The constructor is private, so std::make_shared cannot reach it. The engine must be owned by
    // a shared_ptr, since its callbacks rely on weak_from_this().
    return std::shared_ptr<BackendLiveASR>(
        new BackendLiveASR(std::move(cfg), attemptID, std::move(*hotwordProjection), std::move(services)));
}

BackendLiveASR::BackendLiveASR(ASRConfig cfg, Uuid attemptID, ASRHotwordProjection projection,
                               std::shared_ptr<BackendASRServices> services)
    : cfg_(std::move(cfg)),
      services_(std::move(services)),
      hotwordProjection_(std::move(projection)),
      attemptID_(attemptID) {}

BackendLiveASR::~BackendLiveASR() {
    // An engine dropped without a close (a terminal idle one the pool forgot) still lets go
    // of its connection; its keepalive step goes with keepaliveTimer_.
    if (task_) task_->cancel(1000, "");
    if (keepaliveTimer_) keepaliveTimer_->next.cancel();
}

Uuid BackendLiveASR::attemptID() const {
    // The ID is not constant: adoptWarmSession() replaces it while other threads may be logging.
    std::lock_guard lock(lock_);
    return attemptID_;
}

void BackendLiveASR::setOnPartial(PartialHandler handler) {
    std::lock_guard lock(lock_);
    onPartial_ = std::move(handler);
}

void BackendLiveASR::setOnLevel(LevelHandler handler) {
    std::lock_guard lock(lock_);
    onLevel_ = std::move(handler);
}

void BackendLiveASR::setOnTransportTerminal(std::function<void()> hook) {
    std::lock_guard lock(lock_);
    onTransportTerminal_ = std::move(hook);
}

std::optional<std::string> BackendLiveASR::failureCode() const {
    std::lock_guard lock(lock_);
    return failureCode_;
}

void BackendLiveASR::setLogHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(logHandlerMutex);
    logHandler = std::move(handler);
}

ASRHotwordProjection BackendLiveASR::sharedHotwordProjection() {
    // Returns a copy made under the mutex, so the caller can keep it across later updates.
    std::lock_guard lock(projectionMutex);
    return sharedProjectionLocked();
}

void BackendLiveASR::setSharedHotwordProjection(ASRHotwordProjection projection) {
    std::lock_guard lock(projectionMutex);
    sharedProjectionLocked() = std::move(projection);
}

// Must not be called with lock_ held: attemptID() takes it, and std::mutex is not recursive. The
// handler runs on a copy outside its mutex, so it may call setLogHandler() itself, and a handler
// just replaced may still receive one last line.
void BackendLiveASR::log(const std::string& message) const {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(logHandlerMutex);
        handler = logHandler;
    }
    if (handler) handler("[attempt=" + attemptID().text() + "] " + message);
}

std::size_t BackendLiveASR::recordedBytes() const {
    std::lock_guard lock(lock_);
    std::size_t total = 0;
    // Counts cut frames only; bytes still gathering in outboundPCMBuffer_ are not included.
    for (const auto& f : recordedPCM_) total += f.data.size();
    return total;
}

bool BackendLiveASR::isTerminal() const {
    std::lock_guard lock(lock_);
    return terminal_;
}

bool BackendLiveASR::hasKeepaliveTimer() const {
    std::lock_guard lock(lock_);
    return static_cast<bool>(keepaliveTimer_);
}

// ---------------------------------------------------------------------------------------
// Connecting

std::variant<platform::WebSocketRequest, SpeechError> BackendLiveASR::buildRequest() const {
    // Both callers come here without lock_, so the token provider may take its time. A missing
    // provider, no token and a blank token all end in the same 401.
    const std::optional<std::string> token = services_->sessionToken ? services_->sessionToken() : std::nullopt;
    if (!token || text::isBlank(*token)) return SpeechError{kErrorDomain, 401, "登录已失效，请重新登录"};
    return services_->webSocketRequest(backend_asr::kStreamPath, *token);
}

std::shared_ptr<platform::WebSocketTask> BackendLiveASR::beginConnectionLocked(
    const platform::WebSocketRequest& request, std::optional<Frames> replaying,
    std::shared_ptr<platform::WebSocketTask>& replaced) {
    // A live connection is kept as it is: the null result tells the caller there is nothing to
    // launch, and no state has changed.
    if (task_ && !terminal_) return nullptr;
    const bool replay = replaying.has_value();
    // Comes before the flags and frames below, because it clears endRequested_ and pendingPCM_ and
    // would wipe what a replay sets.
    resetAttemptLocked();
    // A replay is a recording that has already ended. With both flags set, a failure does not
    // count as happening during capture, and sendEndIfReady() may send the end message as soon as
    // the frames are drained.
    active_ = replay;
    endRequested_ = replay;
    startMessageSent_ = serverStarted_ = terminal_ = false;
    if (replay) pendingPCM_ = std::move(*replaying);
    // A default MonoTime means "has not happened yet" in the keepalive and warm-session tests.
    warmSessionStartedAt_ = lastKeepaliveHealthAt_ = lastKeepaliveSentAt_ = MonoTime{};
    lastKeepaliveAckSequence_ = keepaliveSequence_ = consecutiveKeepaliveMisses_ = 0;
    adoptedWarmSession_ = false;
    // A fresh ID per connection lets handleServerEvent() drop events that name an earlier session.
    backendRequestID_ = Uuid::random();
    // Allows the hook one more call, for the new connection.
    transportTerminalNotified_ = false;

    // The connection being replaced is closed by the caller, outside the lock.
    replaced = std::move(task_);
    task_ = services_->transport->makeTask(request);
    connectionStartedAt_ = now();
    startMessageSent_ = true;
    return task_;
}

// Call without lock_, since sendStart() and log() both take it. The receive is armed before the
// start message is queued, so a reader is in place for the server's answer.
void BackendLiveASR::launchConnection(const std::shared_ptr<platform::WebSocketTask>& task) {
    task->resume();
    armReceive(task);
    sendStart();
    log("Backend ASR 长连接预热已启动，start 已排队");
}

// An empty result means only that a connection was begun or already exists. The session is ready
// later, when session_started arrives. A failed request returns before any state is touched.
std::optional<SpeechError> BackendLiveASR::connect(std::optional<Frames> replaying) {
    auto request = buildRequest();
    if (auto* error = std::get_if<SpeechError>(&request)) return *error;
    std::shared_ptr<platform::WebSocketTask> task;
    std::shared_ptr<platform::WebSocketTask> replaced;
    {
        std::lock_guard lock(lock_);
        task = beginConnectionLocked(std::get<platform::WebSocketRequest>(request), std::move(replaying), replaced);
    }
    if (replaced) replaced->cancel(1000, "");
    if (task) launchConnection(task);
    return std::nullopt;
}

void BackendLiveASR::sendStart() {
    Uuid requestID;
    {
        std::lock_guard lock(lock_);
        requestID = backendRequestID_;
    }
    // The projection is const after construction, so it is read here without the lock.
    log("Backend start memorySnapshot=" + hotwordProjection_.snapshotVersion +
        " personalHotwords=" + std::to_string(hotwordProjection_.personalTerms.size()) +
        " selectedPacks=" + std::to_string(hotwordProjection_.enabledPackIDs.size()));
    sendJSON(backend_asr::startMessage(requestID, hotwordProjection_));
}

// ---------------------------------------------------------------------------------------
// Starting a recording

void BackendLiveASR::resetRecordingLocked() {
    // The connection's own flags, such as serverStarted_ and terminal_, are left alone, because a
    // warm session carries on into the recording.
    resetAttemptLocked();
    active_ = true;
}

// What a new connection and a new recording both start without.
void BackendLiveASR::resetAttemptLocked() {
    endRequested_ = endMessageSent_ = cancelRequested_ = false;
    pendingPCM_.clear();
    recordedPCM_.clear();
    drainingBufferedPCM_ = false;
    outboundPCMBuffer_.clear();
    latestPartial_.clear();
    finalText_.clear();
    failureCode_.reset();
    finalCount_ = 0;
    // A new semaphore instead of the old one, so a signal left over from an earlier attempt cannot
    // end this attempt's wait. Whoever still holds the old one keeps it alive through the shared
    // pointer.
    finishSemaphore_ = std::make_shared<TimedSemaphore>();
    // A close scheduled by an earlier cancel() must not hit the connection this attempt is about
    // to use.
    cancelClose_.cancel();
}

std::optional<SpeechError> BackendLiveASR::start() {
    // The terminal check, the reconnect and the recording's reset share one critical section:
    // a failure recorded in between would otherwise be wiped by the reset and lost.
    std::optional<platform::WebSocketRequest> request;
    std::shared_ptr<platform::WebSocketTask> newTask;
    std::shared_ptr<platform::WebSocketTask> replaced;
    bool serverStarted = false;
    // Runs at most twice. The request is built with the lock released, so the state is tested
    // again afterwards; if a live connection has appeared by then, the request goes unused.
    for (;;) {
        std::unique_lock lock(lock_);
        const bool needsConnection = !task_ || terminal_;
        if (needsConnection && !request) {
            lock.unlock();
            auto built = buildRequest();
            if (auto* error = std::get_if<SpeechError>(&built)) return *error;
            request = std::get<platform::WebSocketRequest>(std::move(built));
            continue;
        }
        // Goes before the recording's reset, since it sets active_ to false for a connection
        // without frames and the reset sets it to true.
        if (needsConnection) newTask = beginConnectionLocked(*request, std::nullopt, replaced);
        resetRecordingLocked();
        serverStarted = serverStarted_;
        break;
    }
    if (replaced) replaced->cancel(1000, "");
    if (newTask) launchConnection(newTask);
    // Keepalive belongs to idle connections. With active_ set, startKeepalive() refuses to start
    // it again during the recording.
    stopKeepaliveTimer();
    log(serverStarted ? "Backend ASR 使用已就绪的预热会话" : "Backend ASR 使用建连中的预热会话");

    auto recorder = std::make_shared<PCMStreamRecorderCore>(services_->capture, services_->timing);
    // The engine owns the recorder, so a strong capture in these callbacks would make a cycle and
    // neither would be freed.
    std::weak_ptr<BackendLiveASR> weak = weak_from_this();
    recorder->setOnPCM([weak](const std::string& chunk) {
        if (auto self = weak.lock()) self->handleCapturedPCM(chunk);
    });
    recorder->setOnLevel([weak](float level) {
        if (auto self = weak.lock()) self->handleLevel(level);
    });
    auto started = recorder->start();
    // Without a microphone the connection has no use, so it is closed as well. closeTransport()
    // takes lock_ itself and therefore runs before the guard below.
    if (started.error) {
        closeTransport();
        std::lock_guard lock(lock_);
        active_ = false;
        terminal_ = true;
        return started.error;
    }
    {
        std::lock_guard lock(lock_);
        recorder_ = recorder;
    }
    log("采集设备已就绪 name=" + started.device->name);
    // Blocks the caller for 80 ms with the microphone already running, so start() returns only
    // after this lead-in has passed.
    services_->timing->sleepFor(kLeadIn);
    log("前导边界采集完成 ms=80");
    return std::nullopt;
}

// The handler and ID are copied as a pair and the call is made without lock_, so the handler may
// call back into the engine.
void BackendLiveASR::handleLevel(float level) {
    LevelHandler handler;
    Uuid attempt;
    {
        std::lock_guard lock(lock_);
        handler = onLevel_;
        attempt = attemptID_;
    }
    if (handler) handler(attempt, level);
}

// ---------------------------------------------------------------------------------------
// Cutting frames and sending

void BackendLiveASR::handleCapturedPCM(const std::string& chunk) {
    if (chunk.empty()) return;
    std::optional<std::string> sendNow;
    {
        std::lock_guard lock(lock_);
        // Chunks that arrive after the end was requested or after a cancel are dropped.
        if (!duringCaptureLocked()) return;
        outboundPCMBuffer_ += chunk;
        // The whole buffer becomes one frame once it reaches the minimum, with no remainder kept.
        // With chunks of 40% of the minimum, the third one completes a frame of 120%.
        if (outboundPCMBuffer_.size() < backend_asr::kMinFrameBytes) return;
        sendNow = cutFrameLocked();
    }
    if (sendNow) sendPCM(std::move(*sendNow));
}

std::optional<std::string> BackendLiveASR::cutFrameLocked() {
    // The time stamped is that of the cut, not of the first sample. The drain paces its replay by
    // the gaps between these times.
    BufferedPCMFrame frame{std::move(outboundPCMBuffer_), now()};
    // A moved-from string has an unspecified value, so it is cleared before new chunks are
    // appended.
    outboundPCMBuffer_.clear();
    // Copied before the data is moved out below, so the replay has the frame whichever way it goes
    // now.
    recordedPCM_.push_back(frame);
    // A terminal connection (failed during the recording) only keeps the frame for the retry.
    if (terminal_) return std::nullopt;
    // A frame may skip the queue only when nothing is ahead of it. During a drain it joins the end
    // of pendingPCM_, or it would overtake older audio.
    if (serverStarted_ && !drainingBufferedPCM_ && !audioHeld_) return std::move(frame.data);
    pendingPCM_.push_back(std::move(frame));
    return std::nullopt;
}

// Only queues the frame. The serial queue keeps frames, and the messages queued after them, in
// call order.
void BackendLiveASR::sendPCM(std::string frame) {
    std::weak_ptr<BackendLiveASR> weak = weak_from_this();
    sendQueue_.async([weak, frame = std::move(frame)]() mutable {
        if (auto self = weak.lock())
            self->sendOnQueue({platform::WebSocketMessage::Kind::binary, std::move(frame)}, "binary");
    });
}

// Call without lock_, because a message that cannot be serialised ends in fail(), which takes it.
// The type travels along so that delivery of the start message can be logged.
void BackendLiveASR::sendJSON(const Json& message) {
    std::string type = "unknown";
    if (auto it = message.find("type"); it != message.end() && it->is_string()) type = it->get<std::string>();
    std::string text;
    try {
        text = message.dump();
    } catch (const Json::exception&) {
        // Hotwords that are not valid UTF-8 cannot be serialised.
        fail("INVALID_CLIENT_MESSAGE");
        return;
    }
    std::weak_ptr<BackendLiveASR> weak = weak_from_this();
    sendQueue_.async([weak, text = std::move(text), type = std::move(type)]() mutable {
        if (auto self = weak.lock())
            self->sendOnQueue({platform::WebSocketMessage::Kind::text, std::move(text)}, std::move(type));
    });
}

void BackendLiveASR::sendOnQueue(platform::WebSocketMessage message, std::string type) {
    std::shared_ptr<platform::WebSocketTask> task;
    {
        std::lock_guard lock(lock_);
        task = task_;
    }
    if (!task) return;  // closed meanwhile: nothing goes out
    // The completion holds the group itself, so enter and leave stay paired even if the engine is
    // gone by then. Entering before the send keeps a fast completion from leaving first.
    auto group = pendingSends_;
    group->enter();
    std::weak_ptr<BackendLiveASR> weak = weak_from_this();
    task->send(std::move(message), [weak, group, type = std::move(type)](const std::optional<std::string>& error) {
        if (auto self = weak.lock()) {
            if (error) {
                self->fail("BACKEND_SEND_FAILED");
            } else if (type == "start") {
                self->log("Backend start 已交付 URLSession");
            }
        }
        // Comes after fail(), so whoever waits for the pending sends finds the failure already
        // recorded.
        group->leave();
    });
}

// ---------------------------------------------------------------------------------------
// Receiving

void BackendLiveASR::armReceive(const std::shared_ptr<platform::WebSocketTask>& task) {
    // Takes one result; handleReceive() arms the next. The task is captured weakly because it
    // holds this callback, and a strong reference would keep it alive through itself.
    std::weak_ptr<BackendLiveASR> weak = weak_from_this();
    std::weak_ptr<platform::WebSocketTask> weakTask = task;
    task->receive([weak, weakTask](platform::WebSocketReceiveResult result) {
        auto self = weak.lock();
        auto armedOn = weakTask.lock();
        if (self && armedOn) self->handleReceive(armedOn, std::move(result));
    });
}

void BackendLiveASR::handleReceive(const std::shared_ptr<platform::WebSocketTask>& task,
                                   platform::WebSocketReceiveResult result) {
    {
        std::lock_guard lock(lock_);
        if (task_ != task) return;  // closed or replaced: this connection is done
    }
    // A result without a message means the connection is gone.
    if (!result.message) {
        fail("BACKEND_CONNECTION_CLOSED");
    } else if (result.message->kind == platform::WebSocketMessage::Kind::binary &&
               !backend_asr::isValidUtf8(result.message->data)) {
        fail("INVALID_BACKEND_EVENT");
    } else {
        handleServerEvent(result.message->data);
    }
    {
        std::lock_guard lock(lock_);
        // The message just handled may have ended the session or closed the connection, and then
        // the receive loop stops here.
        if (terminal_ || task_ != task) return;
    }
    armReceive(task);
}

void BackendLiveASR::handleServerEvent(const std::string& text) {
    // Parsing runs with exceptions off, so malformed text comes back as a discarded value and is
    // caught by the next test.
    const Json event = Json::parse(text, nullptr, false);
    if (event.is_discarded() || !event.is_object() || !event.contains("type") || !event["type"].is_string()) {
        fail("INVALID_BACKEND_EVENT");
        return;
    }
    // Only an event that names a different session is ignored. One with a missing, empty or
    // non-string request_id is taken as ours, while an ID that cannot be parsed counts as foreign.
    if (auto it = event.find("request_id"); it != event.end() && it->is_string() && !it->get<std::string>().empty()) {
        const auto id = Uuid::parse(it->get<std::string>());
        std::lock_guard lock(lock_);
        if (!id || *id != backendRequestID_) return;  // another session's event
    }
    const std::string type = event["type"].get<std::string>();
    if (type == "session_started") {
        handleSessionStarted();
    } else if (type == "keepalive_ack") {
        handleKeepaliveAck(event);
    } else if (type == "partial" || type == "final") {
        handlePartialOrFinal(event, type == "final");
    } else if (type == "error") {
        // A blank code names nothing: the log and the session get the generic one instead.
        auto it = event.find("code");
        const bool named = it != event.end() && it->is_string() && !text::isBlank(it->get<std::string>());
        fail(named ? it->get<std::string>() : std::string("BACKEND_ASR_ERROR"));
    } else if (type == "session_ended") {
        handleSessionEnded();
    } else {
        fail("INVALID_BACKEND_EVENT");
    }
}

void BackendLiveASR::handleKeepaliveAck(const Json& event) {
    auto it = event.find("sequence");
    if (it == event.end() || !it->is_number_integer()) {
        fail("INVALID_KEEPALIVE_ACK");
        return;
    }
    const auto sequence = it->get<std::int64_t>();
    std::lock_guard lock(lock_);
    // Only a higher sequence counts as news. After 3, another 3 or a late 2 changes nothing, while
    // 5 is accepted even if 4 never came.
    if (terminal_ || sequence <= lastKeepaliveAckSequence_) return;
    lastKeepaliveAckSequence_ = sequence;
    lastKeepaliveHealthAt_ = now();
    consecutiveKeepaliveMisses_ = 0;
}

void BackendLiveASR::handlePartialOrFinal(const Json& event, bool isFinal) {
    auto it = event.find("text");
    if (it == event.end() || !it->is_string()) return;
    std::lock_guard lock(lock_);
    if (terminal_) return;
    // Each partial replaces the one before it, but only the first final is kept, even if its text
    // is empty. Events without text are ignored rather than treated as a failure.
    if (!isFinal) {
        latestPartial_ = it->get<std::string>();
    } else if (finalCount_ == 0) {
        finalText_ = it->get<std::string>();
        finalCount_ = 1;
    }
}

void BackendLiveASR::handleSessionStarted() {
    // The next step is chosen under the lock and carried out after it, since each of the steps
    // takes lock_ itself.
    enum class Next { replay, cancel, end, keepalive } next;
    std::int64_t handshakeMs = 0;
    std::size_t bufferedFrames = 0;
    std::int64_t bufferedMs = 0;
    {
        std::lock_guard lock(lock_);
        if (terminal_) return;
        serverStarted_ = true;
        const MonoTime at = now();
        // The session start counts as the first sign of health, so a new session passes the health
        // test before its first acknowledgement.
        warmSessionStartedAt_ = lastKeepaliveHealthAt_ = at;
        handshakeMs = wholeMillis(at - connectionStartedAt_);
        bufferedFrames = pendingPCM_.size();
        // The span between the first and last cut: frames cut at 100, 200 and 350 ms give 250, and
        // a single frame gives 0.
        if (!pendingPCM_.empty())
            bufferedMs = wholeMillis(pendingPCM_.back().capturedAt - pendingPCM_.front().capturedAt);
        if (!pendingPCM_.empty() && !cancelRequested_ && !drainingBufferedPCM_ && !audioHeld_) {
            // Set in the same critical section as serverStarted_, so a frame cut before the drain
            // runs still queues behind the older ones.
            drainingBufferedPCM_ = true;
            next = Next::replay;
        } else if (cancelRequested_) {
            // A cancel() that came before the session started could not send its message, so it
            // goes out now.
            next = Next::cancel;
        } else if (active_) {
            // Harmless while the user is still speaking: sendEndIfReady() does nothing until the
            // end has been requested.
            next = Next::end;
        } else {
            next = Next::keepalive;
        }
    }
    switch (next) {
        case Next::replay: scheduleBufferedDrain(); break;
        case Next::cancel: {
            Uuid requestID;
            {
                std::lock_guard lock(lock_);
                requestID = backendRequestID_;
            }
            sendJSON(backend_asr::cancelMessage(requestID));
            break;
        }
        case Next::end: sendEndIfReady(); break;
        case Next::keepalive: startKeepalive(); break;
    }
    log("Backend ASR session_started handshakeMs=" + std::to_string(handshakeMs) +
        " bufferedFrames=" + std::to_string(bufferedFrames) + " bufferedMs=" + std::to_string(bufferedMs));
}

void BackendLiveASR::handleSessionEnded() {
    bool duringCapture = false;
    std::size_t chars = 0;
    std::shared_ptr<TimedSemaphore> semaphore;
    {
        std::lock_guard lock(lock_);
        // An end that follows an error or a close changes nothing.
        if (terminal_) return;
        duringCapture = duringCaptureLocked();
        terminal_ = true;
        if (duringCapture) {
            // The server gave up while the user still speaks: keep capturing for the retry.
            failureCode_ = "BACKEND_PREMATURE_END";
            finalText_.clear();
            latestPartial_.clear();
        } else {
            active_ = false;
        }
        chars = text::characterCount(finalText_.empty() ? latestPartial_ : finalText_);
        semaphore = finishSemaphore_;
    }
    if (!duringCapture) stopRecorderDiscarding();
    // Signalled during capture too, so that a later wait on this attempt returns at once.
    semaphore->signal();
    log("Backend ASR session_ended resultChars=" + std::to_string(chars) + " duringCapture=" + boolText(duringCapture));
    if (!duringCapture) reportTransportTerminal();
}

// ---------------------------------------------------------------------------------------
// Paced replay and the end message

void BackendLiveASR::scheduleBufferedDrain() {
    std::weak_ptr<BackendLiveASR> weak = weak_from_this();
    // The drain sleeps between frames, so it has a queue of its own; on sendQueue_ it would hold
    // up every other message.
    bufferedAudioQueue_.async([weak] {
        if (auto self = weak.lock()) self->drainBufferedPCM();
    });
}

void BackendLiveASR::drainBufferedPCM() {
    std::unique_lock lock(lock_);
    std::optional<MonoTime> previous;
    while (!terminal_ && !cancelRequested_) {
        if (pendingPCM_.empty()) {
            // Cleared under the same lock that found the queue empty. A frame cut after this goes
            // out directly, and none can be left behind in between.
            drainingBufferedPCM_ = false;
            lock.unlock();
            sendEndIfReady();
            return;
        }
        BufferedPCMFrame frame = std::move(pendingPCM_.front());
        pendingPCM_.erase(pendingPCM_.begin());
        lock.unlock();
        if (previous) {
            // Replays at a pace derived from the original gaps. The first frame has no predecessor
            // and goes out without a pause.
            const Millis pause = backend_asr::replayPause(frame.capturedAt - *previous);
            if (pause > Millis{0}) services_->timing->sleepFor(pause);
        }
        previous = frame.capturedAt;
        sendPCM(std::move(frame.data));
        lock.lock();
    }
    // Reached only when the connection ended or was cancelled. The unsent frames are dropped here,
    // but recordedPCM_ is not touched.
    pendingPCM_.clear();
    drainingBufferedPCM_ = false;
}

// Called both at the session start and after a drain, whichever comes to fulfil the conditions.
// The flag set under the lock allows one end message per attempt, and the tests on the queue keep
// it from overtaking audio.
void BackendLiveASR::sendEndIfReady() {
    Uuid requestID;
    {
        std::lock_guard lock(lock_);
        if (!serverStarted_ || !endRequested_ || endMessageSent_ || drainingBufferedPCM_ || !pendingPCM_.empty() ||
            terminal_ || cancelRequested_)
            return;
        endMessageSent_ = true;
        requestID = backendRequestID_;
    }
    sendJSON(backend_asr::endMessage(requestID));
}

// ---------------------------------------------------------------------------------------
// Keepalive

void BackendLiveASR::startKeepalive() {
    {
        std::lock_guard lock(lock_);
        // Starts at most one timer, and none on a connection that is recording or finished.
        if (keepaliveTimer_ || active_ || terminal_) return;
        keepaliveTimer_ = std::make_shared<KeepaliveTimer>();
        keepaliveTimer_->next =
            afterOnSendQueue(kKeepaliveInterval, [](BackendLiveASR& self) { self.keepaliveTick(); });
    }
    log("Backend ASR 长连接已就绪，keepalive=15s missLimit=2");
}

void BackendLiveASR::keepaliveTick() {
    std::optional<std::pair<Uuid, std::int64_t>> send;
    bool timedOut = false;
    {
        std::lock_guard lock(lock_);
        if (!keepaliveTimer_) return;  // stopped meanwhile
        // The next tick first, so the timer repeats whatever this one decides.
        keepaliveTimer_->next =
            afterOnSendQueue(kKeepaliveInterval, [](BackendLiveASR& self) { self.keepaliveTick(); });
        const MonoTime at = now();
        // Counts a miss when the last ping is over 10 s old and nothing was heard since. If no
        // ping is answered, one goes out at 15 s, the tick at 30 s counts the first miss and sends
        // another, and the tick at 45 s counts the second and fails the connection.
        if (lastKeepaliveSentAt_ != MonoTime{} && at - lastKeepaliveSentAt_ > kKeepaliveMissAfter &&
            lastKeepaliveHealthAt_ < lastKeepaliveSentAt_)
            ++consecutiveKeepaliveMisses_;
        if (!active_ && !terminal_ && serverStarted_ && consecutiveKeepaliveMisses_ <= 1) {
            ++keepaliveSequence_;
            lastKeepaliveSentAt_ = at;
            send.emplace(backendRequestID_, keepaliveSequence_);
        }
        timedOut = consecutiveKeepaliveMisses_ >= kKeepaliveMissLimit;
    }
    if (send) sendJSON(backend_asr::keepaliveMessage(send->first, send->second));
    // Outside the lock, which fail() takes again.
    if (timedOut) fail("BACKEND_KEEPALIVE_TIMEOUT");
}

// Two hops: the timer thread only queues the step, and sendQueue_ runs it. Cancelling the handle
// cannot recall a step that is already queued, so each step must check again under the lock
// whether it is still wanted.
ScheduledTask BackendLiveASR::afterOnSendQueue(Millis delay, std::function<void(BackendLiveASR&)> step) {
    std::weak_ptr<BackendLiveASR> weak = weak_from_this();
    return services_->timing->after(delay, [weak, step = std::move(step)] {
        // Fired on the timer thread: the engine, and with it its queue, may be gone by now.
        if (auto self = weak.lock()) {
            self->sendQueue_.async([weak, step] {
                if (auto engine = weak.lock()) step(*engine);
            });
        }
    });
}

void BackendLiveASR::stopKeepaliveTimer() {
    std::shared_ptr<KeepaliveTimer> timer;
    {
        std::lock_guard lock(lock_);
        // Moving the pointer out leaves it null, which is what stops a tick that was already
        // queued.
        timer = std::move(keepaliveTimer_);
        if (timer) timer->next.cancel();
    }
}

// ---------------------------------------------------------------------------------------
// Failures

void BackendLiveASR::recordFailureIfNone(const std::string& code) {
    // The caller holds lock_. The first code is the cause, and later ones, such as the closed
    // connection that follows a server error, do not replace it.
    if (!failureCode_) failureCode_ = code;
}

void BackendLiveASR::fail(const std::string& code) {
    bool wasTerminal = false;
    bool duringCapture = false;
    std::shared_ptr<TimedSemaphore> semaphore;
    {
        std::lock_guard lock(lock_);
        recordFailureIfNone(code);
        wasTerminal = terminal_;
        // Decided from the recording's flags alone: a failure that comes while the microphone
        // is still starting (no recorder kept yet) is a failure during capture too.
        duringCapture = duringCaptureLocked();
        terminal_ = true;
        // During capture active_ stays true, so chunks are still accepted and kept in recordedPCM_
        // for a replay.
        if (!duringCapture) active_ = false;
        semaphore = finishSemaphore_;
    }
    // Only the failure that ends the connection does the wrap-up below; later ones stop here.
    if (wasTerminal) return;
    if (!duringCapture) stopRecorderDiscarding();
    semaphore->signal();
    log("Backend ASR failed code=" + backend_asr::loggableCode(code) + " duringCapture=" + boolText(duringCapture));
    if (!duringCapture) reportTransportTerminal();
}

void BackendLiveASR::reportTransportTerminal() {
    std::function<void()> hook;
    {
        std::lock_guard lock(lock_);
        // fail(), handleSessionEnded() and closeTransport() can all get here for the same
        // connection. Testing and setting the flag under one lock gives the hook a single call,
        // made without the lock so that it may call back.
        if (transportTerminalNotified_) return;
        transportTerminalNotified_ = true;
        hook = onTransportTerminal_;
    }
    if (hook) hook();
}

void BackendLiveASR::stopRecorderDiscarding() {
    std::shared_ptr<PCMStreamRecorderCore> recorder;
    {
        std::lock_guard lock(lock_);
        // Taking the pointer out means that of several callers only one stops the recorder. The
        // stop happens outside lock_, which the capture callbacks need.
        recorder = std::move(recorder_);
    }
    if (recorder) recorder->stop();
}

// ---------------------------------------------------------------------------------------
// Cancelling and closing

void BackendLiveASR::holdAudio() {
    std::lock_guard lock(lock_);
    // Capture goes on; frames cut from now on wait in pendingPCM_ instead of being sent.
    audioHeld_ = true;
}

void BackendLiveASR::releaseAudio() {
    {
        std::lock_guard lock(lock_);
        if (!audioHeld_) return;
        audioHeld_ = false;
        // Before the server's session has started, its start replays what was held.
        if (!serverStarted_ || pendingPCM_.empty() || drainingBufferedPCM_ || cancelRequested_ || terminal_) return;
        // Set before the drain is queued, so frames cut in the meantime line up behind the held
        // ones.
        drainingBufferedPCM_ = true;
    }
    log("Backend ASR 放行暂存音频");
    scheduleBufferedDrain();
}

void BackendLiveASR::cancel() {
    stopRecorderDiscarding();
    std::shared_ptr<BackendLiveASR> retry;
    std::shared_ptr<platform::WebSocketTask> task;
    bool wasTerminal = false;
    bool started = false;
    Uuid requestID;
    {
        std::lock_guard lock(lock_);
        retry = retryEngine_;
        wasTerminal = terminal_;
        if (!terminal_) {
            active_ = false;
            // Also ends capture handling and makes a running drain stop at its next check.
            cancelRequested_ = true;
            outboundPCMBuffer_.clear();
            started = serverStarted_;
            task = task_;
            requestID = backendRequestID_;
        }
    }
    // The retry engine has its own lock and connection, so it is cancelled without holding ours.
    if (retry) retry->cancel();
    if (wasTerminal) {
        // Nothing will answer on a finished connection: close it now so the pool lets it go.
        closeTransport();
        return;
    }
    // If the session has not started yet, handleSessionStarted() sends this message when it does.
    if (started) sendJSON(backend_asr::cancelMessage(requestID));
    log("已请求取消");
    if (task) scheduleCancelClose(task);
}

void BackendLiveASR::scheduleCancelClose(const std::shared_ptr<platform::WebSocketTask>& task) {
    std::weak_ptr<platform::WebSocketTask> weakTask = task;
    auto handle = afterOnSendQueue(kCancelCloseAfter, [weakTask](BackendLiveASR& self) {
        {
            std::lock_guard lock(self.lock_);
            // A start since then owns the connection again; a new connection is not ours to close.
            if (!self.cancelRequested_ || !self.task_ || self.task_ != weakTask.lock()) return;
        }
        self.log("取消后未收到 session_ended，关闭连接");
        self.closeTransport();
    });
    std::lock_guard lock(lock_);
    // Keeping the handle keeps the timer pending; resetAttemptLocked() cancels it when a new
    // attempt begins.
    cancelClose_ = std::move(handle);
}

void BackendLiveASR::closeTransport() {
    // Takes lock_ itself, so it runs before the guard below.
    stopKeepaliveTimer();
    std::shared_ptr<platform::WebSocketTask> task;
    {
        std::lock_guard lock(lock_);
        terminal_ = true;
        active_ = false;
        pendingPCM_.clear();
        recordedPCM_.clear();
        outboundPCMBuffer_.clear();
        drainingBufferedPCM_ = false;
        // With task_ empty, late receive results and sends still queued are ignored. A second call
        // finds nothing to cancel, and the hook is not called again.
        task = std::move(task_);
    }
    if (task) task->cancel(1000, "");
    reportTransportTerminal();
}

void BackendLiveASR::closeIdleSession() {
    std::optional<Uuid> cancelFor;
    {
        std::lock_guard lock(lock_);
        if (!active_ && !terminal_ && serverStarted_) cancelFor = backendRequestID_;
    }
    if (cancelFor) sendJSON(backend_asr::cancelMessage(*cancelFor));
    closeTransport();
}

// ---------------------------------------------------------------------------------------
// Warm-connection tests

bool BackendLiveASR::isReusableWarmSessionLocked(MonoTime at) const {
    // The caller holds lock_. Both ages must fit, limits included: a session 179 s old and last
    // heard from 40 s ago passes, while one silent for 46 s or started 181 s ago does not.
    return task_ && serverStarted_ && !terminal_ && !active_ && warmSessionStartedAt_ != MonoTime{} &&
           at - warmSessionStartedAt_ <= kWarmSessionMaxAge && lastKeepaliveHealthAt_ != MonoTime{} &&
           at - lastKeepaliveHealthAt_ <= kWarmHealthMaxAge;
}

bool BackendLiveASR::isReusableWarmSession(MonoTime at) const {
    std::lock_guard lock(lock_);
    return isReusableWarmSessionLocked(at);
}

bool BackendLiveASR::isWarmSessionHealthy() const {
    std::lock_guard lock(lock_);
    if (!task_ || terminal_ || active_) return false;
    const MonoTime at = now();
    // Once started, a session is judged by the reuse rules; before that, only by how long it has
    // been connecting, up to 8 s.
    if (serverStarted_) return isReusableWarmSessionLocked(at);
    return connectionStartedAt_ != MonoTime{} && at - connectionStartedAt_ <= kConnectingHealthyFor;
}

bool BackendLiveASR::adoptWarmSession(const Uuid& attemptID) {
    std::lock_guard lock(lock_);
    // The test and the change of ID share one critical section, so a session that fails in between
    // cannot be handed over. The session stays idle until start() puts a recording on it.
    if (!isReusableWarmSessionLocked(now())) return false;
    attemptID_ = attemptID;
    adoptedWarmSession_ = true;
    return true;
}

}  // namespace quillon
