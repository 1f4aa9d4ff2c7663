/*
 * Runs one recording through a streaming WebSocket recogniser and picks its final text. Captured
 * chunks enter at handlePCM, are kept whole for a possible backup run, and go out through the
 * serial send queue once the server is ready; until then they wait in a pending list. Server
 * messages arrive on the delegate queue and build up finished segments, one open partial and the
 * longest text seen. The mutex lock_ guards this shared state: methods ending in Locked need it
 * held, while user handlers and connection cancels run outside it. Each connection callback names
 * its task, so events from a replaced connection can be told apart and dropped. Stopping drains
 * the recorder, sends the end message, waits, chooses a text, closes, and only then may run the
 * backup.
 */
#include "speech/LiveASR.h"

#include <algorithm>

#include "base/Json.h"
#include "base/Text.h"
#include "speech/DelegateHop.h"
#include "speech/LiveEngineParts.h"
#include "speech/OrvaneMessages.h"
#include "speech/OrvaneSigning.h"
#include "speech/RecogniserEndpoint.h"
#include "speech/VolcASR.h"
#include "speech/VolcProtocol.h"

namespace quillon {

using platform::WebSocketMessage;

namespace {

std::size_t characters(const std::string& s) {
    return text::characterCount(s);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += p;
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Choosing the text

LiveASR::PrimaryChoice LiveASR::choosePrimaryText(const std::string& s, const std::string& p, const std::string& b) {
    // Lengths are compared on trimmed text, but the returned text is the untrimmed input.
    const std::string sT = text::trim(s);
    const std::string pT = text::trim(p);
    const std::string bT = text::trim(b);
    const std::string c = text::trim(s + p);
    const std::size_t cn = characters(c);
    const std::size_t sn = characters(sT);
    // An open partial is added to the segments when it makes them longer: "你好" and "世界" give four
    // characters against two, so both are returned. Without segments the partial stands alone, but
    // needs at least two characters.
    if (cn >= 2 && !pT.empty() && (sT.empty() || sn < cn))
        return {s + p, sT.empty() ? "primary_partial_promoted" : "primary_final_plus_partial"};
    const std::size_t bn = characters(bT);
    // The best text wins only when strictly longer than both the combined text and the segments.
    // With segments "好", no partial and best "好的", two characters beat one and the best is
    // returned; at equal length the segments are kept.
    if (bn >= 2 && bn > cn && bn > sn) return {b, "primary_best_candidate"};
    if (!sT.empty()) return {s, "primary_final"};
    if (characters(pT) >= 2) return {p, "primary_partial_promoted"};
    return {"", "empty"};
}

// Equal length favours the backup. Five primary characters beat four from the backup but lose to
// five, an empty backup never replaces a text, and when both are empty the answer is true.
bool LiveASR::preferBackup(const std::string& primaryText, const std::string& backupText) {
    const std::size_t p = characters(text::trim(primaryText));
    const std::size_t b = characters(text::trim(backupText));
    if (b > 0) return !(p > 0 && b < p);
    return p < 1;
}

// One minute of audio (1,920,000 bytes) gives 6 + 8 = 14 s. Ten seconds would give 9 and are
// raised to 12; ten minutes would give 68 and are cut to 60.
Millis LiveASR::backupTimeout(std::size_t pcmBytes) {
    const double seconds = std::clamp(static_cast<double>(pcmBytes) / 32000.0 / 10.0 + 8.0, 12.0, 60.0);
    return Millis{static_cast<Millis::rep>(seconds * 1000.0)};
}

// ---------------------------------------------------------------------------------------
// Making and configuring

std::shared_ptr<LiveASR> LiveASR::create(ASRConfig cfg, Uuid attemptID, RecogniserPorts ports) {
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr because connect and start call shared_from_this.
    return std::shared_ptr<LiveASR>(new LiveASR(std::move(cfg), attemptID, std::move(ports)));
}

LiveASR::LiveASR(ASRConfig cfg, Uuid attemptID, RecogniserPorts ports)
    : cfg_(std::move(cfg)), attemptID_(attemptID), ports_(std::move(ports)) {}

// No lock is needed, since no other owner is left when this runs. Connection callbacks hold the
// object weakly and find nothing from here on.
LiveASR::~LiveASR() {
    if (recorder_) recorder_->stop();
    if (task_) task_->cancel(1000, "");
}

void LiveASR::setOnPartial(PartialHandler handler) {
    std::lock_guard lock(lock_);
    onPartial_ = std::move(handler);
}

void LiveASR::setOnLevel(LevelHandler handler) {
    std::lock_guard lock(lock_);
    onLevel_ = std::move(handler);
}

std::optional<std::string> LiveASR::failure() const {
    std::lock_guard lock(lock_);
    return failure_;
}

int LiveASR::reconnectsLeft() const {
    std::lock_guard lock(lock_);
    return reconnectsLeft_;
}

// ---------------------------------------------------------------------------------------
// Start and connect

std::optional<SpeechError> LiveASR::start() {
    // Checked before any state is reset, so a refused start leaves the results of an earlier
    // recording untouched.
    if (!ports_.capture->isAuthorized()) return SpeechError{"quillon", 2, "麦克风权限未授予"};
    {
        std::lock_guard lock(lock_);
        segments_.clear();
        partial_.clear();
        bestPrimaryText_.clear();
        failure_.reset();
        // audioHeld_ is not among the flags reset here, so a hold placed before the start stays in
        // force until releaseAudio.
        forceBackup_ = wsReady_ = loggedFirstBuf_ = firstPartialLogged_ = sessionEnded_ = cancelled_ =
            recoveryInProgress_ = false;
        pending_.clear();
        allPCM_.clear();
        sentChunks_ = 0;
        // Must be true before the recorder starts, because handlePCM drops chunks while it is
        // false.
        active_ = true;
        recStart_ = ports_.timing->now();
        lastPartialAt_.reset();
        lastTextChangedAt_.reset();
    }
    auto device = ports_.capture->defaultDevice();
    if (!device) {
        // A missing device gets one second look after 400 ms before the start fails.
        ports_.timing->sleepFor(Millis{400});
        device = ports_.capture->defaultDevice();
    }
    if (!device) return SpeechError{"quillon", 3, "未找到麦克风设备"};
    {
        std::lock_guard lock(lock_);
        reconnectsLeft_ = ports_.isOnACPower() ? 2 : 1;
    }
    // Returns without waiting for the server. Chunks captured before its ready message collect in
    // pending_ and are sent when it comes.
    if (auto error = connect()) return error;

    auto recorder = makeBoundRecorder(shared_from_this(), ports_, &LiveASR::handlePCM, &LiveASR::handleLevel);
    const auto started = recorder->start(device);
    if (started.error) {
        stopRecorder(false);
        closeConnection();
        return started.error;
    }
    {
        // Stored only after a successful start, so stop pauses for the tail only when a recorder
        // was really running.
        std::lock_guard lock(lock_);
        recorder_ = std::move(recorder);
    }
    ports_.timing->sleepFor(kLeadingBoundary);
    return std::nullopt;
}

std::optional<SpeechError> LiveASR::connect() {
    if (checkSignedEndpoint(cfg_.endpoint) != EndpointCheck::ok) return badEndpointError();
    // A new timestamp, and so a new signature, for every connection.
    const auto signature = orvane::orvaneAuthorization(orvane::liveSignatureInput(cfg_));
    platform::WebSocketRequest request{cfg_.endpoint,
                                       {{"Authorization", signature.at("Authorization")},
                                        {"X-APP-ID", signature.at("X-APP-ID")},
                                        {"Content-Type", "application/json"}},
                                       kConnectionTimeout};
    auto task = ports_.transport->makeTask(request);
    // Weak, because the task keeps these callbacks and a strong pointer inside them would keep the
    // task alive through itself.
    std::weak_ptr<platform::WebSocketTask> weakTask = task;
    auto self = shared_from_this();
    task->setOnOpen(hopOnto(self, &LiveASR::delegateQueue_, [weakTask](LiveASR& me) {
        auto t = weakTask.lock();
        // isCurrent takes and releases lock_ itself, so it has to come before the guard below; the
        // mutex is not recursive.
        if (!t || !me.isCurrent(t)) return;
        std::lock_guard lock(me.lock_);
        me.sendJSONLocked(t, orvane::startMessage(orvane::StartOptions::forLiveRecogniser(me.cfg_)));
    }));
    task->setOnClose(hopOnto(self, &LiveASR::delegateQueue_, [weakTask](LiveASR& me, int code, std::string reason) {
        if (auto t = weakTask.lock()) me.handleClose(t, code, reason);
    }));
    {
        // Set before resume, or a quick open callback would find its task not current and skip the
        // start message.
        std::lock_guard lock(lock_);
        task_ = task;
    }
    task->resume();
    armReceive(task);
    return std::nullopt;
}

bool LiveASR::isCurrent(const std::shared_ptr<platform::WebSocketTask>& task) const {
    std::lock_guard lock(lock_);
    return task && task == task_;
}

void LiveASR::sendJSONLocked(const std::shared_ptr<platform::WebSocketTask>& task, const Json& message) {
    if (!task) return;
    // Turned into text here, so the queued step needs neither the message nor lock_. The serial
    // queue then sends in the order of the calls.
    std::string text = json::writeCompact(message);
    // Sent on the connection it was meant for: a message of a connection that broke never
    // reaches the next one ahead of that one's start message.
    sendQueue_.async([weakTask = std::weak_ptr(task), text = std::move(text)]() mutable {
        if (auto t = weakTask.lock()) t->send({WebSocketMessage::Kind::text, std::move(text)}, {});
    });
}

// ---------------------------------------------------------------------------------------
// Audio

void LiveASR::handlePCM(const std::string& chunk) {
    // The decision and the queueing happen under one lock, so chunks held back at a ready
    // message and chunks arriving after it leave in capture order.
    std::lock_guard lock(lock_);
    if (!active_) return;
    // Kept before the test for readiness, so the backup gets the whole recording, including audio
    // sent on a connection that later broke.
    allPCM_ += chunk;
    loggedFirstBuf_ = true;
    if (!wsReady_ || audioHeld_) {
        pending_.push_back(chunk);
        return;
    }
    ++sentChunks_;
    sendJSONLocked(task_, orvane::audioMessage(chunk));
}

void LiveASR::holdAudio() {
    std::lock_guard lock(lock_);
    audioHeld_ = true;
}

void LiveASR::releaseAudio() {
    std::lock_guard lock(lock_);
    audioHeld_ = false;
    // If the server is not ready yet, the chunks stay in pending_ and handleReady sends them.
    if (wsReady_) sendPendingLocked(task_);
}

void LiveASR::sendPendingLocked(const std::shared_ptr<platform::WebSocketTask>& task) {
    std::vector<std::string> taken;
    // The swap empties pending_ in one step, so no chunk is sent twice when both a release and a
    // ready message lead here.
    taken.swap(pending_);
    sentChunks_ += static_cast<int>(taken.size());
    for (const auto& chunk : taken) sendJSONLocked(task, orvane::audioMessage(chunk));
}

void LiveASR::handleLevel(float level) {
    LevelHandler onLevel;
    {
        std::lock_guard lock(lock_);
        // Copied out and called without the lock, so a handler may call back into this object
        // without a deadlock.
        onLevel = onLevel_;
    }
    if (onLevel) onLevel(attemptID_, level);
}

// ---------------------------------------------------------------------------------------
// Receiving

void LiveASR::armReceive(const std::shared_ptr<platform::WebSocketTask>& task) {
    // One call asks for one message; handleReceive calls this again after each message it accepts.
    task->receive(hopOnto(shared_from_this(), &LiveASR::delegateQueue_,
                          [weakTask = std::weak_ptr(task)](LiveASR& me, platform::WebSocketReceiveResult result) {
                              if (auto t = weakTask.lock()) me.handleReceive(t, std::move(result));
                          }));
}

void LiveASR::handleReceive(const std::shared_ptr<platform::WebSocketTask>& task,
                            platform::WebSocketReceiveResult result) {
    {
        std::lock_guard lock(lock_);
        // Returning without arming another receive ends the chain of a connection that was
        // replaced, stopped or cancelled.
        if (task != task_ || !active_ || cancelled_) return;
        // Cleared under the same lock as the test, so chunks captured from now on wait for the
        // next connection and are not queued for the broken one.
        if (!result.message) wsReady_ = false;
    }
    if (!result.message) {
        scheduleReconnect("主链路连接中断: " + result.error);
        return;
    }
    if (result.message->kind == WebSocketMessage::Kind::text) handleMessage(task, result.message->data);
    armReceive(task);
}

void LiveASR::handleMessage(const std::shared_ptr<platform::WebSocketTask>& task, const std::string& text) {
    {
        std::lock_guard lock(lock_);
        if (!active_ || cancelled_) return;
    }
    const auto message = orvane::ServerMessage::parse(text);
    if (!message) return;
    if (message->isReady()) {
        handleReady(task);
    } else if (message->isNotRealTime()) {
        // This error uses up one reconnect like a broken connection does, and the rest of the
        // message is ignored.
        scheduleReconnect("主链路非实时音频错误(code=" + std::to_string(*message->code) +
                          ", message=" + message->message + ")");
        return;
    }
    // A missing status counts as 0, which changes neither segments nor partial and reports nothing
    // to the partial handler.
    if (message->text) handleResult(message->resStat.value_or(0), *message->text);
    if (message->resStat == 4) {
        std::lock_guard lock(lock_);
        // The flag is set as well as the semaphore, since a session may end before stop has
        // installed one; waitForEnd checks both.
        sessionEnded_ = true;
        signalFinishLocked();
    }
}

void LiveASR::handleReady(const std::shared_ptr<platform::WebSocketTask>& task) {
    std::lock_guard lock(lock_);
    // A repeated ready message on the same connection changes nothing.
    if (wsReady_) return;
    wsReady_ = true;
    recoveryInProgress_ = false;
    // A connection that recovered no longer counts as failed, so stop does not run the backup for
    // that earlier break.
    failure_.reset();
    if (!audioHeld_) sendPendingLocked(task);
}

void LiveASR::handleResult(std::int64_t resStat, const std::string& text) {
    PartialHandler onPartial;
    std::string accumulated;
    {
        std::lock_guard lock(lock_);
        // Status 3 closes a segment and 2 replaces the open partial. "你" and "你好" as partials,
        // then "你好。" as a segment and "再" as a partial, accumulate to "你好。再".
        if (resStat == 3) {
            segments_.push_back(text);
            partial_.clear();
        } else if (resStat == 2) {
            partial_ = text;
        }
        accumulated = accumulatedLocked();
        const MonoTime now = ports_.timing->now();
        // Refreshed by each result while there is text, even if the text is the same, so
        // waitForEnd measures the time since the last result.
        if (!text::isBlank(accumulated)) lastTextChangedAt_ = now;
        // The longest text is remembered because a later result can be shorter. At equal length
        // the newer one replaces it.
        if (characters(accumulated) >= characters(bestPrimaryText_)) bestPrimaryText_ = accumulated;
        if (resStat != 2 && resStat != 3) return;
        lastPartialAt_ = now;
        firstPartialLogged_ = true;
        onPartial = onPartial_;
    }
    if (onPartial) onPartial(accumulated);
}

void LiveASR::handleClose(const std::shared_ptr<platform::WebSocketTask>& task, int code, const std::string& reason) {
    if (!isCurrent(task)) return;
    // Other closes are handled by the failed receive that follows them.
    if (orvane::isNotRealTimeClose(code, reason)) scheduleReconnect("主链路非实时音频错误");
}

// ---------------------------------------------------------------------------------------
// Reconnecting

void LiveASR::scheduleReconnect(const std::string& reason) {
    std::shared_ptr<platform::WebSocketTask> abandoned;
    {
        std::lock_guard lock(lock_);
        // Testing and counting down happen under one lock, so the allowance cannot be spent twice.
        // On mains power it starts at 2, so the third break of a recording ends in the branch
        // below.
        if (active_ && !cancelled_ && !sessionEnded_ && reconnectsLeft_ > 0) {
            --reconnectsLeft_;
        } else {
            // Recording goes on offline: the backup decides at stop.
            wsReady_ = false;
            recoveryInProgress_ = false;
            forceBackup_ = true;
            failure_ = reason;
            // A stop already waiting for the end is woken, as this connection will bring nothing
            // more.
            signalFinishLocked();
            // With task_ empty, later callbacks of this connection no longer count as current. The
            // task is cancelled after the lock is released.
            abandoned = std::move(task_);
        }
    }
    if (abandoned) {
        abandoned->cancel(1000, "");
        return;
    }
    reconnect();
}

void LiveASR::reconnect() {
    std::shared_ptr<platform::WebSocketTask> old;
    {
        std::lock_guard lock(lock_);
        old = std::move(task_);
        const std::string best = text::trim(bestPrimaryText_);
        const std::string current = text::trim(accumulatedLocked());
        // The longer of best and current text is carried over, the current one on a tie. It
        // becomes a single segment, so results of the new session are added after it: segment "今天"
        // with partial "天气" goes on as "今天天气".
        const std::string kept = characters(best) > characters(current) ? best : current;
        wsReady_ = sessionEnded_ = forceBackup_ = false;
        failure_.reset();
        // Stays true until the new connection reports ready. A stop before that runs the backup,
        // because part of the audio may still be waiting unsent.
        recoveryInProgress_ = true;
        segments_.clear();
        if (!kept.empty()) segments_.push_back(kept);
        partial_.clear();
    }
    if (old) old->cancel(1000, "");
    if (auto error = connect()) {
        std::lock_guard lock(lock_);
        recoveryInProgress_ = false;
        forceBackup_ = true;
        failure_ = "重连失败: " + error->message;
        signalFinishLocked();
    }
}

// ---------------------------------------------------------------------------------------
// Stop and cancel

std::string LiveASR::accumulatedLocked() const {
    return joined(segments_) + partial_;
}

bool LiveASR::hadTextLocked() const {
    return !text::isBlank(bestPrimaryText_) || !text::isBlank(partial_) || !text::isBlank(joined(segments_));
}

void LiveASR::signalFinishLocked() {
    // The semaphore exists only once stop has begun; a signal before that is dropped, and the
    // state flags carry the news.
    if (finishSem_) finishSem_->signal();
}

LiveASRResult LiveASR::stop() {
    bool hadRecorder = false;
    {
        std::lock_guard lock(lock_);
        hadRecorder = static_cast<bool>(recorder_);
    }
    if (hadRecorder) {
        // Capture goes on during this pause, and active_ stays true until after the drain, so the
        // last chunks are still accepted.
        ports_.timing->sleepFor(kTailGrace);
        stopRecorder(true);
    }
    auto finish = std::make_shared<TimedSemaphore>();
    bool streaming = false;
    bool hadText = false;
    {
        std::lock_guard lock(lock_);
        // Installed before the end message goes out, so a quick answer finds something to signal.
        finishSem_ = finish;
        streaming = wsReady_ && !cancelled_;
        hadText = hadTextLocked();
    }
    if (streaming) {
        // Lets the audio queued so far leave first, so the time limit in waitForEnd is not spent
        // on sending it.
        sendQueue_.sync([] {});
        {
            std::lock_guard lock(lock_);
            sendJSONLocked(task_, orvane::endMessage());
        }
        waitForEnd(hadText, finish);
    }

    std::string segments, partial, best, pcm;
    bool needBackup = false;
    {
        std::lock_guard lock(lock_);
        // Cleared in the same locked block that copies the texts, so a late result cannot change
        // the state between the copies.
        active_ = false;
        segments = joined(segments_);
        partial = partial_;
        best = bestPrimaryText_;
        pcm = allPCM_;
        // A recorded failure alone does not call for the backup once the session has ended
        // properly; a forced backup or an unfinished reconnect does, even if there is some text.
        needBackup = !cancelled_ && (forceBackup_ || recoveryInProgress_ || (failure_ && !sessionEnded_));
    }
    const PrimaryChoice choice = choosePrimaryText(segments, partial, best);
    // The end message waits on the send queue; closing first would drop it unsent.
    if (streaming) sendQueue_.sync([] {});
    closeConnection();
    LiveASRResult primary = LiveASRResult::untrimmed(choice.text, attemptID_, LiveASRAttemptRole::primary);
    bool cancelled = false;
    {
        // Read again because a cancel may have come since the last look, and a cancelled recording
        // must not start the backup.
        std::lock_guard lock(lock_);
        cancelled = cancelled_;
    }
    if (!cancelled && (needBackup || text::isBlank(choice.text))) return runBackup(std::move(primary), pcm);
    return primary;
}

void LiveASR::waitForEnd(bool hadText, const std::shared_ptr<TimedSemaphore>& finish) {
    SpeechTiming& timing = *ports_.timing;
    // Allows 3 s when text existed at stop and 6 s when none did. Waiting in slices of 150 ms, the
    // last one cut to the time left, lets the loop recheck the state without a signal.
    const MonoTime deadline = timing.now() + (hadText ? kWaitWithText : kWaitWithoutText);
    for (MonoTime now = timing.now(); now < deadline; now = timing.now()) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - now);
        if (finish->wait(timing, std::min(kWaitSlice, left))) return;
        std::lock_guard lock(lock_);
        if (sessionEnded_) return;
        const bool textNow = !text::isBlank(accumulatedLocked()) || !text::isBlank(bestPrimaryText_);
        const bool stable = lastTextChangedAt_ && timing.now() - *lastTextChangedAt_ >= kStableFor;
        // Leaving early needs text from before the wait and 900 ms without a newer result. Text
        // that first shows up during the wait does not shorten it; then only a signal, the
        // session's end or the deadline does.
        if (hadText && textNow && stable) return;
    }
}

LiveASRResult LiveASR::runBackup(LiveASRResult primary, const std::string& pcm) {
    volc::Settings settings = volc::Settings::fromBackupConfig(cfg_);
    // Without a key, or with at most 8000 bytes of audio, the primary result is returned even when
    // it is empty.
    if (settings.apiKey.empty() || pcm.size() <= kMinBackupBytes) return primary;
    // The backup result gets an ID of its own, so it can be told from the primary attempt.
    Uuid backupID = Uuid::random();
    while (backupID == attemptID_) backupID = Uuid::random();
    auto backup = VolcASR::create(std::move(settings), ports_);
    std::string backupText = backup->recognize(pcm, backupTimeout(pcm.size()));
    if (!preferBackup(primary.text(), backupText)) return primary;
    return LiveASRResult::untrimmed(std::move(backupText), backupID, LiveASRAttemptRole::backup);
}

void LiveASR::cancel() {
    stopRecorder(false);
    {
        std::lock_guard lock(lock_);
        // Set before the connection closes, so the failed receive this causes is dropped by
        // handleReceive and does not start a reconnect. The signal below also frees a stop that is
        // still waiting.
        cancelled_ = true;
        active_ = false;
        failure_ = "已取消";
        signalFinishLocked();
    }
    closeConnection();
}

void LiveASR::stopRecorder(bool drain) {
    stopTakenRecorder(lock_, recorder_, drain);
}

// Called with lock_ free, as the mutex is handed over together with the field.
void LiveASR::closeConnection() {
    closeTakenTask(lock_, task_);
}

}  // namespace quillon
