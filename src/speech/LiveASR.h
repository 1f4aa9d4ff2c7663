#pragma once
// A live recogniser on the Orvane streaming recogniser: signs its own connection, streams
// each captured chunk as Base64 in a JSON message, keeps every byte of the recording,
// reconnects at once when the connection breaks during the recording (keeping the text so
// far), and at stop chooses the best of its own texts. When its own connection failed or
// gave nothing, the whole recording is recognised again by the Volcengine one-shot
// recogniser and the better of the two texts is returned.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Dispatch.h"
#include "base/JsonFwd.h"
#include "platform/WebSocketTask.h"
#include "speech/LiveASREngine.h"
#include "speech/PCMStreamRecorderCore.h"
#include "speech/RecogniserPorts.h"
#include "speech/SpeechTiming.h"
#include "storage/Config.h"

namespace quillon {

class LiveASR final : public LiveASREngine, public std::enable_shared_from_this<LiveASR> {
public:
    static constexpr Millis kLeadingBoundary{400};
    static constexpr Millis kTailGrace{300};
    static constexpr Millis kWaitSlice{150};
    static constexpr Millis kStableFor{900};
    static constexpr Millis kWaitWithText{3000};
    static constexpr Millis kWaitWithoutText{6000};
    static constexpr std::size_t kMinBackupBytes = 8000;  // a quarter of a second

    struct PrimaryChoice {
        std::string text;
        std::string rule;  // "primary_final_plus_partial", ..., "empty"
    };
    // The primary text from the joined segments, the partial and the best text seen.
    static PrimaryChoice choosePrimaryText(const std::string& segments, const std::string& partial,
                                           const std::string& best);
    // True when the backup's text should replace the primary one.
    static bool preferBackup(const std::string& primaryText, const std::string& backupText);
    // (bytes / 32000 / 10 + 8) seconds, within 12 and 60.
    static Millis backupTimeout(std::size_t pcmBytes);

    static std::shared_ptr<LiveASR> create(ASRConfig cfg, Uuid attemptID, RecogniserPorts ports);
    ~LiveASR() override;

    Uuid attemptID() const override { return attemptID_; }
    void setOnPartial(PartialHandler handler) override;
    void setOnLevel(LevelHandler handler) override;
    // Errors: "quillon" 2 and 3, the endpoint error, or the capture's own error. Blocks for
    // the connection set-up and a 0.4 s leading boundary.
    [[nodiscard]] std::optional<SpeechError> start() override;
    // Never fails; blocks for the tail, the final wait and, when needed, the backup.
    LiveASRResult stop() override;
    void cancel() override;
    void holdAudio() override;
    void releaseAudio() override;

    // Why the connection is no longer usable; nothing while all is well.
    std::optional<std::string> failure() const;
    // Reconnects still allowed in this recording.
    int reconnectsLeft() const;

private:
    LiveASR(ASRConfig cfg, Uuid attemptID, RecogniserPorts ports);

    [[nodiscard]] std::optional<SpeechError> connect();
    void armReceive(const std::shared_ptr<platform::WebSocketTask>& task);
    bool isCurrent(const std::shared_ptr<platform::WebSocketTask>& task) const;
    void handleReceive(const std::shared_ptr<platform::WebSocketTask>& task, platform::WebSocketReceiveResult result);
    void handleMessage(const std::shared_ptr<platform::WebSocketTask>& task, const std::string& text);
    void handleReady(const std::shared_ptr<platform::WebSocketTask>& task);
    // Sends the chunks kept back, in capture order.
    void sendPendingLocked(const std::shared_ptr<platform::WebSocketTask>& task);
    void handleResult(std::int64_t resStat, const std::string& text);
    void handleClose(const std::shared_ptr<platform::WebSocketTask>& task, int code, const std::string& reason);
    void scheduleReconnect(const std::string& reason);
    void reconnect();
    void handlePCM(const std::string& chunk);
    void handleLevel(float level);
    // Queues `message` for `task` on the send queue (in the order of the calls).
    void sendJSONLocked(const std::shared_ptr<platform::WebSocketTask>& task, const Json& message);
    std::string accumulatedLocked() const;
    bool hadTextLocked() const;
    void signalFinishLocked();
    void waitForEnd(bool hadText, const std::shared_ptr<TimedSemaphore>& finish);
    LiveASRResult runBackup(LiveASRResult primary, const std::string& pcm);
    void stopRecorder(bool drain);
    void closeConnection();

    const ASRConfig cfg_;
    const Uuid attemptID_;
    const RecogniserPorts ports_;

    mutable std::mutex lock_;
    PartialHandler onPartial_;
    LevelHandler onLevel_;
    std::shared_ptr<PCMStreamRecorderCore> recorder_;
    std::shared_ptr<platform::WebSocketTask> task_;
    bool active_ = false;
    bool wsReady_ = false;
    bool audioHeld_ = false;  // chunks wait in pending_ until released
    std::vector<std::string> pending_;
    std::string allPCM_;
    std::vector<std::string> segments_;
    std::string partial_;
    std::string bestPrimaryText_;
    std::optional<std::string> failure_;
    bool forceBackup_ = false;
    std::shared_ptr<TimedSemaphore> finishSem_;
    bool loggedFirstBuf_ = false;
    int sentChunks_ = 0;
    int reconnectsLeft_ = 0;
    bool recoveryInProgress_ = false;
    bool sessionEnded_ = false;
    std::optional<MonoTime> recStart_;
    std::optional<MonoTime> lastPartialAt_;
    std::optional<MonoTime> lastTextChangedAt_;
    bool firstPartialLogged_ = false;
    bool cancelled_ = false;

    // Last: their queued steps (which hold us weakly) finish before the rest goes.
    SerialQueue sendQueue_{"quillon.orvane.send"};
    SerialQueue delegateQueue_{"quillon.orvane.delegate"};
};

}  // namespace quillon
