#pragma once
// A live recogniser on the Volcengine streaming speech service: captures the microphone,
// streams each captured chunk as an audio frame once the configuration frame is out (chunks
// captured before that are held back and sent first, in order), and at stop sends the
// end-of-audio frame and returns the service's last text as it came.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Dispatch.h"
#include "platform/WebSocketTask.h"
#include "speech/LiveASREngine.h"
#include "speech/PCMStreamRecorderCore.h"
#include "speech/RecogniserPorts.h"
#include "speech/SpeechTiming.h"
#include "storage/Config.h"

namespace quillon {

class LiveVolcASR final : public LiveASREngine, public std::enable_shared_from_this<LiveVolcASR> {
public:
    static constexpr Millis kFinishWait{6000};

    static std::shared_ptr<LiveVolcASR> create(ASRConfig cfg, Uuid attemptID, RecogniserPorts ports);
    ~LiveVolcASR() override;

    Uuid attemptID() const override { return attemptID_; }
    void setOnPartial(PartialHandler handler) override;
    void setOnLevel(LevelHandler handler) override;
    // Errors: "quillon" 2 (microphone access), 3 (no microphone), 4 (no key), the endpoint
    // error, or the capture's own error.
    [[nodiscard]] std::optional<SpeechError> start() override;
    // Blocks up to 6 s for the service's last result; the text is not trimmed.
    LiveASRResult stop() override;
    void cancel() override;
    void holdAudio() override;
    void releaseAudio() override;

    // "已取消", "连接中断" or "错误码 " + code; nothing while all is well.
    std::optional<std::string> failure() const;
    // Audio frames sent in this recording (held-back ones counted when they go out).
    int sentChunks() const;

private:
    LiveVolcASR(ASRConfig cfg, Uuid attemptID, RecogniserPorts ports);

    void configRequest();
    void flushPending();
    // Sends the audio kept back (connection not ready, or held), unless it still has to wait.
    // The caller holds sendOrder_, so a chunk captured meanwhile goes after these.
    void sendPendingInOrder();
    void handleChunk(const std::string& chunk);
    void handleLevel(float level);
    void armReceive(const std::shared_ptr<platform::WebSocketTask>& task);
    void handleReceive(const std::shared_ptr<platform::WebSocketTask>& task, platform::WebSocketReceiveResult result);
    void handleFrame(const std::string& bytes);
    bool isLiveLocked() const { return active_ && !cancelled_; }
    void signalFinishLocked();
    void closeConnection();
    void stopRecorder(bool drain);

    const ASRConfig cfg_;
    const Uuid attemptID_;
    const RecogniserPorts ports_;

    // Taken before lock_ by everything that sends audio, so that frames leave in capture
    // order and none follows the end-of-audio frame.
    std::mutex sendOrder_;
    mutable std::mutex lock_;
    PartialHandler onPartial_;
    LevelHandler onLevel_;
    std::shared_ptr<PCMStreamRecorderCore> recorder_;
    std::shared_ptr<platform::WebSocketTask> task_;
    bool active_ = false;
    bool wsReady_ = false;
    bool audioHeld_ = false;  // chunks wait in pending_ until released
    bool endSent_ = false;
    std::vector<std::string> pending_;
    std::string finalText_;
    std::optional<std::string> failure_;
    std::shared_ptr<TimedSemaphore> finishSem_;
    bool loggedFirstBuf_ = false;
    int sentChunks_ = 0;
    bool cancelled_ = false;
    SerialQueue delegateQueue_{"quillon.volc.live"};
};

}  // namespace quillon
