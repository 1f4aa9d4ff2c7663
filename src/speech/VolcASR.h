#pragma once
// Recognises a finished recording in one pass over the Volcengine streaming speech service:
// connect, send the configuration frame, send the audio in paced 6400-byte frames and wait
// a caller-given time for the recognised text. One object serves one recognition.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Dispatch.h"
#include "platform/WebSocketTask.h"
#include "speech/RecogniserPorts.h"
#include "speech/SpeechTiming.h"
#include "speech/VolcProtocol.h"

namespace quillon {

class VolcASR final : public std::enable_shared_from_this<VolcASR> {
public:
    static constexpr Millis kFramePause{20};  // ten times real time

    static std::shared_ptr<VolcASR> create(volc::Settings settings, RecogniserPorts ports);
    ~VolcASR();
    VolcASR(const VolcASR&) = delete;
    VolcASR& operator=(const VolcASR&) = delete;

    // Blocks until the service's last result, a failure or `timeout`; returns the latest
    // non-empty text (possibly ""). Never fails: what went wrong is left in failure().
    std::string recognize(std::string pcm, Millis timeout);
    std::optional<std::string> failure() const;

private:
    VolcASR(volc::Settings settings, RecogniserPorts ports);

    // Each runs on the delegate queue.
    void configRequest();
    void sendAudio();
    void handleReceive(platform::WebSocketReceiveResult result);
    void handleFrame(const std::string& frame);
    void handleClose(int code, const std::string& reason);

    void armReceive();
    std::shared_ptr<platform::WebSocketTask> currentTask() const;
    // Runs `step` on the delegate queue while this object lives.
    template <typename Step>
    auto onDelegateQueue(Step step);
    void recordFailure(std::string text, bool keepEarlier);
    void finish();

    const volc::Settings settings_;
    const RecogniserPorts ports_;
    TimedSemaphore done_;
    std::string pcm_;  // written before connecting, read on the delegate queue
    mutable std::mutex stateLock_;
    std::shared_ptr<platform::WebSocketTask> task_;
    std::string finalText_;
    std::optional<std::string> failure_;
    bool over_ = false;  // the recognition returned: late callbacks change nothing
    SerialQueue delegateQueue_{"quillon.volc.oneshot"};
};

}  // namespace quillon
