/*
 * Runs one recognition as a chain of callbacks on a serial queue while the calling thread waits on
 * a semaphore. Opening the connection sends the configuration, the completion of that send starts
 * the audio, and each message received arms the next receive. A last result, an abnormal close or
 * a failed step signals the semaphore. Text, failure, task and end flag are shared between the
 * threads under stateLock_; once recognize has set the flag, late callbacks change neither text
 * nor failure.
 */
#include "speech/VolcASR.h"

#include "base/Text.h"
#include "speech/DelegateHop.h"
#include "speech/RecogniserEndpoint.h"

namespace quillon {

using platform::WebSocketMessage;

std::shared_ptr<VolcASR> VolcASR::create(volc::Settings settings, RecogniserPorts ports) {
    // The constructor is private and out of reach of make_shared. Shared ownership is required,
    // since the callbacks are built with shared_from_this.
    return std::shared_ptr<VolcASR>(new VolcASR(std::move(settings), std::move(ports)));
}

VolcASR::VolcASR(volc::Settings settings, RecogniserPorts ports)
    : settings_(std::move(settings)), ports_(std::move(ports)) {}

VolcASR::~VolcASR() {
    if (task_) task_->cancel(1000, "");
}

std::optional<std::string> VolcASR::failure() const {
    std::lock_guard lock(stateLock_);
    return failure_;
}

template <typename Step>
auto VolcASR::onDelegateQueue(Step step) {
    return hopOnto(shared_from_this(), &VolcASR::delegateQueue_, std::move(step));
}

std::string VolcASR::recognize(std::string pcm, Millis timeout) {
    pcm_ = std::move(pcm);
    if (checkSignedEndpoint(settings_.endpoint) != EndpointCheck::ok) {
        recordFailure("备用 endpoint 无效: " + settings_.endpoint, false);
        return "";
    }

    auto task = ports_.transport->makeTask(volc::connectionRequest(settings_));
    // Both handlers are in place before resume, so an early open or close is not missed.
    task->setOnOpen(onDelegateQueue([](VolcASR& self) { self.configRequest(); }));
    task->setOnClose(
        onDelegateQueue([](VolcASR& self, int code, std::string reason) { self.handleClose(code, reason); }));
    {
        std::lock_guard lock(stateLock_);
        task_ = task;
    }
    task->resume();
    armReceive();

    // finish signals after failures as well as after the last result, so a successful wait does
    // not mean that text arrived. A timeout keeps an earlier failure, which is closer to the
    // cause.
    if (!done_.wait(*ports_.timing, timeout)) {
        recordFailure(
            "等待结果超时(" + std::to_string(timeout.count() / 1000) + "s), pcmBytes=" + std::to_string(pcm_.size()),
            true);
    }
    // The end flag is set and the text read under one lock, so a frame handled later cannot alter
    // what is returned.
    std::lock_guard lock(stateLock_);
    over_ = true;
    if (task_) task_->cancel(1000, "");
    task_.reset();
    return finalText_;
}

// Hands out a shared copy, so callers use the task without holding the lock. Null once the
// recognition is over, which is how the send and receive loops end.
std::shared_ptr<platform::WebSocketTask> VolcASR::currentTask() const {
    std::lock_guard lock(stateLock_);
    return over_ ? nullptr : task_;
}

void VolcASR::armReceive() {
    if (auto task = currentTask())
        task->receive(onDelegateQueue(
            [](VolcASR& self, platform::WebSocketReceiveResult result) { self.handleReceive(std::move(result)); }));
}

void VolcASR::configRequest() {
    auto task = currentTask();
    if (!task) return;
    task->send({WebSocketMessage::Kind::binary, volc::configurationFrame(settings_.language)},
               onDelegateQueue([](VolcASR& self, std::optional<std::string> error) {
                   if (error) {
                       self.recordFailure("发送配置失败: " + *error, false);
                       self.finish();
                   } else {
                       self.sendAudio();
                   }
               }));
}

// Occupies the queue for about 20 ms a frame: ten seconds of audio is 320,000 bytes, or 50 frames,
// and takes about one second. Asking for the task again before each frame stops the loop once
// recognize has finished.
void VolcASR::sendAudio() {
    // The queue stays busy for the whole send, so results are read after the audio is out.
    for (auto& frame : volc::audioFrames(pcm_)) {
        auto task = currentTask();
        if (!task) return;
        task->send({WebSocketMessage::Kind::binary, std::move(frame)},
                   onDelegateQueue([](VolcASR& self, std::optional<std::string> error) {
                       if (!error) return;
                       // A connection that ends fails the sends still waiting, then reports its
                       // close; the close's code says more, so it is taken first (as for a
                       // failed receive).
                       self.delegateQueue_.async([self = self.shared_from_this(), error = std::move(*error)] {
                           self->recordFailure("发送音频失败: " + error, true);
                           self->finish();
                       });
                   }));
        ports_.timing->sleepFor(kFramePause);
    }
}

void VolcASR::handleReceive(platform::WebSocketReceiveResult result) {
    if (!result.message) {
        // The transport reports a close right after the failed receive it causes; its code
        // says more, so it is taken first.
        delegateQueue_.async([self = shared_from_this(), error = std::move(result.error)] {
            bool noText = false;
            {
                std::lock_guard lock(self->stateLock_);
                noText = self->finalText_.empty();
            }
            // With text already in hand, a failed receive counts as the end of the stream, not as
            // a failure; without any, it is recorded unless an earlier cause exists.
            if (noText) self->recordFailure("接收失败: " + error, true);
            self->finish();
        });
        return;
    }
    if (result.message->kind == WebSocketMessage::Kind::binary) handleFrame(result.message->data);
    // One receive yields one message, so the next has to be requested each time, also after a
    // message that was not binary.
    armReceive();
}

void VolcASR::handleFrame(const std::string& bytes) {
    const volc::ServerFrame frame = volc::readServerFrame(bytes);
    switch (frame.kind) {
        case volc::ServerFrame::Kind::ignored: return;
        case volc::ServerFrame::Kind::error:
            recordFailure(volc::errorDescription(frame), false);
            finish();
            return;
        case volc::ServerFrame::Kind::result:
            // Each text replaces the one before it. A frame without text leaves the earlier one
            // standing, so a closing frame that carries none does not erase the result.
            if (frame.text) {
                std::lock_guard lock(stateLock_);
                if (!over_) finalText_ = *frame.text;
            }
            if (frame.last) finish();
            return;
    }
}

void VolcASR::handleClose(int code, const std::string& reason) {
    if (code == 1000) return;
    std::string text = "WebSocket 关闭 code=" + std::to_string(code);
    if (!reason.empty()) text += " reason=" + text::validUtf8(reason);
    recordFailure(std::move(text), true);
    finish();
}

// keepEarlier is set for symptoms that may follow from another fault, such as a timeout, a close
// or a failed audio send, so that they do not hide the first cause. A configuration or service
// error overwrites what is there.
void VolcASR::recordFailure(std::string text, bool keepEarlier) {
    std::lock_guard lock(stateLock_);
    if (over_ || (keepEarlier && failure_)) return;
    failure_ = std::move(text);
}

void VolcASR::finish() {
    // Can run more than once in a recognition; recognize takes a single signal, and the surplus
    // stays unused because the object serves one recognition.
    done_.signal();
}

}  // namespace quillon
