/*
 * Runs one recognition attempt over a WebSocket: start opens the connection and the recorder, the
 * open callback sends the configuration frame, and that send's completion lets audio flow. Chunks
 * captured before then, or while audio is held, wait in pending_. Each received message arms the
 * next receive, and a result's text replaces finalText_. To finish, stop drains the recorder,
 * sends the end frame and waits on a semaphore signalled by a last result, an error, a lost
 * connection or cancel. Shared state sits under lock_, which is released before handlers, sends
 * and closes run.
 */
#include "speech/LiveVolcASR.h"

#include "speech/DelegateHop.h"
#include "speech/LiveEngineParts.h"
#include "speech/RecogniserEndpoint.h"
#include "speech/VolcProtocol.h"

namespace quillon {

using platform::WebSocketMessage;

// The constructor is private, which rules out make_shared; shared ownership is required because
// start calls shared_from_this.
std::shared_ptr<LiveVolcASR> LiveVolcASR::create(ASRConfig cfg, Uuid attemptID, RecogniserPorts ports) {
    return std::shared_ptr<LiveVolcASR>(new LiveVolcASR(std::move(cfg), attemptID, std::move(ports)));
}

LiveVolcASR::LiveVolcASR(ASRConfig cfg, Uuid attemptID, RecogniserPorts ports)
    : cfg_(std::move(cfg)), attemptID_(attemptID), ports_(std::move(ports)) {}

LiveVolcASR::~LiveVolcASR() {
    if (recorder_) recorder_->stop();
    if (task_) task_->cancel(1000, "");
}

void LiveVolcASR::setOnPartial(PartialHandler handler) {
    std::lock_guard lock(lock_);
    onPartial_ = std::move(handler);
}

void LiveVolcASR::setOnLevel(LevelHandler handler) {
    std::lock_guard lock(lock_);
    onLevel_ = std::move(handler);
}

std::optional<std::string> LiveVolcASR::failure() const {
    std::lock_guard lock(lock_);
    return failure_;
}

int LiveVolcASR::sentChunks() const {
    std::lock_guard lock(lock_);
    return sentChunks_;
}

std::optional<SpeechError> LiveVolcASR::start() {
    if (!ports_.capture->isAuthorized()) return SpeechError{"quillon", 2, "麦克风权限未授予"};
    const volc::Settings settings = volc::Settings::fromBackupConfig(cfg_);
    if (settings.apiKey.empty()) return SpeechError{"quillon", 4, "未配置火山 X-Api-Key"};
    {
        // audioHeld_ is not reset here: holdAudio comes before start, and clearing it would let
        // audio out that must still wait.
        std::lock_guard order(sendOrder_);
        std::lock_guard lock(lock_);
        finalText_.clear();
        failure_.reset();
        wsReady_ = endSent_ = loggedFirstBuf_ = cancelled_ = false;
        pending_.clear();
        active_ = true;
        sentChunks_ = 0;
    }
    if (checkSignedEndpoint(settings.endpoint) != EndpointCheck::ok) return badEndpointError();

    auto task = ports_.transport->makeTask(volc::connectionRequest(settings));
    task->setOnOpen(
        hopOnto(shared_from_this(), &LiveVolcASR::delegateQueue_, [](LiveVolcASR& self) { self.configRequest(); }));
    {
        // Stored before resume because configRequest reads task_ and gives up on null; then
        // wsReady_ would stay false and every chunk would pile up in pending_.
        std::lock_guard lock(lock_);
        task_ = task;
    }
    task->resume();
    armReceive(task);

    auto recorder = makeBoundRecorder(shared_from_this(), ports_, &LiveVolcASR::handleChunk, &LiveVolcASR::handleLevel);
    const auto started = recorder->start();
    if (started.error) {
        closeConnection();
        return started.error;
    }
    std::lock_guard lock(lock_);
    recorder_ = std::move(recorder);
    return std::nullopt;
}

void LiveVolcASR::configRequest() {
    std::shared_ptr<platform::WebSocketTask> task;
    {
        std::lock_guard lock(lock_);
        task = task_;
    }
    if (!task) return;
    // Whatever the send's outcome, the held-back audio follows it.
    task->send({WebSocketMessage::Kind::binary, volc::configurationFrame(cfg_.language)},
               hopOnto(shared_from_this(), &LiveVolcASR::delegateQueue_,
                       [](LiveVolcASR& self, std::optional<std::string>) { self.flushPending(); }));
}

void LiveVolcASR::flushPending() {
    // Under the ordering lock: a chunk captured meanwhile waits and goes after these.
    std::lock_guard order(sendOrder_);
    {
        std::lock_guard lock(lock_);
        wsReady_ = true;
    }
    sendPendingInOrder();
}

void LiveVolcASR::holdAudio() {
    std::lock_guard lock(lock_);
    audioHeld_ = true;
}

void LiveVolcASR::releaseAudio() {
    // Under the ordering lock: a chunk captured meanwhile waits and goes after the held ones.
    std::lock_guard order(sendOrder_);
    {
        std::lock_guard lock(lock_);
        audioHeld_ = false;
    }
    sendPendingInOrder();
}

// Called when either condition clears, but sends only when both have: with 3 chunks waiting and
// audio held, flushPending returns at the check and leaves them, and releaseAudio later sends all
// 3. Once the end frame is out there is no task to send on, so the chunks taken are dropped.
void LiveVolcASR::sendPendingInOrder() {
    std::vector<std::string> taken;
    std::shared_ptr<platform::WebSocketTask> task;
    {
        std::lock_guard lock(lock_);
        if (!wsReady_ || audioHeld_) return;
        taken.swap(pending_);
        sentChunks_ += static_cast<int>(taken.size());
        task = endSent_ ? nullptr : task_;
    }
    if (!task) return;
    for (const auto& chunk : taken) task->send({WebSocketMessage::Kind::binary, volc::audioFrame(chunk, false)}, {});
}

void LiveVolcASR::handleChunk(const std::string& chunk) {
    if (chunk.empty()) return;
    // Held through the send as well as the decision, so no other sender can slip a frame in
    // between and change the order.
    std::lock_guard order(sendOrder_);
    std::shared_ptr<platform::WebSocketTask> task;
    {
        std::lock_guard lock(lock_);
        if (!active_) return;
        loggedFirstBuf_ = true;
        if (!wsReady_ || audioHeld_) {
            pending_.push_back(chunk);
            return;
        }
        if (endSent_ || !task_) return;
        ++sentChunks_;
        task = task_;
    }
    task->send({WebSocketMessage::Kind::binary, volc::audioFrame(chunk, false)}, {});
}

// The handler is copied under the lock and called outside it, so it may call back into the engine
// without deadlocking on the non-recursive mutex.
void LiveVolcASR::handleLevel(float level) {
    LevelHandler onLevel;
    {
        std::lock_guard lock(lock_);
        if (!active_) return;
        onLevel = onLevel_;
    }
    if (onLevel) onLevel(attemptID_, level);
}

// The callback holds the task weakly so that a waiting receive does not keep its own task alive;
// if the task has gone, the loop simply ends.
void LiveVolcASR::armReceive(const std::shared_ptr<platform::WebSocketTask>& task) {
    task->receive(hopOnto(shared_from_this(), &LiveVolcASR::delegateQueue_,
                          [weakTask = std::weak_ptr(task)](LiveVolcASR& self, platform::WebSocketReceiveResult result) {
                              if (auto t = weakTask.lock()) self.handleReceive(t, std::move(result));
                          }));
}

void LiveVolcASR::handleReceive(const std::shared_ptr<platform::WebSocketTask>& task,
                                platform::WebSocketReceiveResult result) {
    {
        std::lock_guard lock(lock_);
        if (!isLiveLocked()) return;
        if (!result.message) {
            // A connection lost after some text has arrived is not recorded as a failure: the
            // latest text stands as the result.
            if (finalText_.empty()) failure_ = "连接中断";
            signalFinishLocked();
            return;
        }
    }
    if (result.message->kind == WebSocketMessage::Kind::binary) handleFrame(result.message->data);
    armReceive(task);
}

void LiveVolcASR::handleFrame(const std::string& bytes) {
    const volc::ServerFrame frame = volc::readServerFrame(bytes);
    PartialHandler onPartial;
    {
        std::lock_guard lock(lock_);
        if (!isLiveLocked()) return;
        switch (frame.kind) {
            case volc::ServerFrame::Kind::ignored: return;
            case volc::ServerFrame::Kind::error:
                failure_ = "错误码 " + std::to_string(frame.errorCode);
                signalFinishLocked();
                return;
            case volc::ServerFrame::Kind::result:
                if (frame.text) {
                    // Replaced, not appended: "a" followed by "ab" leaves "ab". A last frame
                    // without text keeps what came before.
                    finalText_ = *frame.text;
                    onPartial = onPartial_;
                }
                if (frame.last) signalFinishLocked();
                break;
        }
    }
    // onPartial is filled only where frame.text is present, so this dereference always has a
    // value.
    if (onPartial) onPartial(*frame.text);
}

// The caller holds lock_, which also guards finishSem_; until stop has installed a semaphore this
// does nothing.
void LiveVolcASR::signalFinishLocked() {
    if (finishSem_) finishSem_->signal();
}

LiveASRResult LiveVolcASR::stop() {
    // Every chunk already captured is handled (sent or held back) before the end frame.
    stopRecorder(true);
    std::shared_ptr<TimedSemaphore> finish = std::make_shared<TimedSemaphore>();
    bool waitForEnd = false;
    {
        std::lock_guard order(sendOrder_);
        std::shared_ptr<platform::WebSocketTask> task;
        {
            std::lock_guard lock(lock_);
            // Installed before the end frame goes out, so even an immediate reply finds a
            // semaphore to signal.
            finishSem_ = finish;
            // If the configuration send has not completed, or the attempt was cancelled, no end
            // frame is sent and stop returns the text it has without waiting.
            waitForEnd = wsReady_ && !cancelled_;
            if (waitForEnd) {
                endSent_ = true;
                task = task_;
            }
        }
        if (task) task->send({WebSocketMessage::Kind::binary, volc::endOfAudioFrame()}, {});
    }
    // The outcome is ignored: after 6000 ms without a last result, the latest text received is
    // returned.
    if (waitForEnd) (void)finish->wait(*ports_.timing, kFinishWait);
    std::string text;
    {
        std::lock_guard lock(lock_);
        // Cleared only after the wait, since handleFrame discards frames once active_ is false and
        // the last result would be lost.
        active_ = false;
        text = finalText_;
    }
    closeConnection();
    return LiveASRResult::untrimmed(std::move(text), attemptID_, LiveASRAttemptRole::primary);
}

void LiveVolcASR::cancel() {
    stopRecorder(false);
    {
        std::lock_guard lock(lock_);
        cancelled_ = true;
        active_ = false;
        failure_ = "已取消";
        // Wakes a stop waiting on another thread, which would otherwise sit out its full 6000 ms.
        signalFinishLocked();
    }
    closeConnection();
}

void LiveVolcASR::stopRecorder(bool drain) {
    stopTakenRecorder(lock_, recorder_, drain);
}

// Taking the task empties task_, so when stop and cancel both get here only the first closes the
// connection.
void LiveVolcASR::closeConnection() {
    closeTakenTask(lock_, task_);
}

}  // namespace quillon
