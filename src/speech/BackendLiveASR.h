#pragma once
// The backend live recogniser: streams microphone audio over a WebSocket to "/api/asr/stream"
// and reads the recognition back as JSON events. It can connect ahead of a recording (the
// warm pool keeps one such engine), buffers audio until the server session is ready, keeps
// every frame of the recording for one replay on a fresh connection, and reports failures as
// codes rather than errors.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/Dispatch.h"
#include "base/JsonFwd.h"
#include "base/Uuid.h"
#include "platform/WebSocketTask.h"
#include "speech/BackendASRServices.h"
#include "speech/LiveASREngine.h"
#include "speech/PCMStreamRecorderCore.h"
#include "speech/SpeechTiming.h"
#include "storage/Config.h"
#include "termmemory/TermMemoryProjections.h"

namespace quillon {

class BackendLiveASR final : public LiveASREngine, public std::enable_shared_from_this<BackendLiveASR> {
public:
    struct BufferedPCMFrame {
        std::string data;
        MonoTime capturedAt;
    };
    using Frames = std::vector<BufferedPCMFrame>;

    static constexpr const char* kErrorDomain = "quillon.backend.asr";

    // An idle engine without a connection. Without a projection it copies the shared one;
    // without services it uses the installed ones.
    static std::shared_ptr<BackendLiveASR> create(ASRConfig cfg, Uuid attemptID,
                                                  std::optional<ASRHotwordProjection> hotwordProjection = std::nullopt,
                                                  std::shared_ptr<BackendASRServices> services = nullptr);
    ~BackendLiveASR() override;

    // LiveASREngine
    Uuid attemptID() const override;
    void setOnPartial(PartialHandler handler) override;
    void setOnLevel(LevelHandler handler) override;
    [[nodiscard]] std::optional<SpeechError> start() override;
    LiveASRResult stop() override;
    void cancel() override;
    void holdAudio() override;
    void releaseAudio() override;

    // Opens a new connection unless a live one exists; with frames, the connection starts as
    // a recording that has ended, all frames pending (the retry). Errors: signed out, request.
    [[nodiscard]] std::optional<SpeechError> connect(std::optional<Frames> replaying = std::nullopt);

    // Warm-connection tests and hand-over (the pool).
    bool isReusableWarmSession(MonoTime now) const;
    bool isWarmSessionHealthy() const;
    bool adoptWarmSession(const Uuid& attemptID);
    // Releases a connection nobody records on: a cancel message when the session started, then close.
    void closeIdleSession();
    // Closes the connection (code 1000), empties the buffers and reports the end to the pool.
    void closeTransport();
    // Called once per connection when it ends for good (set by the pool).
    void setOnTransportTerminal(std::function<void()> hook);

    // The attempt's failure code (the first one recorded, or the retry's outcome).
    std::optional<std::string> failureCode() const;
    const ASRConfig& config() const { return cfg_; }
    const ASRHotwordProjection& hotwordProjection() const { return hotwordProjection_; }

    // Stop half.
    LiveASRResult finish();
    LiveASRResult currentResult() const;
    void flushOutboundPCM();
    static bool shouldRetryWithFreshConnection(const std::string& text, const Frames& frames, bool cancelled,
                                               const std::optional<std::string>& failureCode);
    // Runs on the fresh engine of a retry: connects with the frames and waits for its result.
    std::variant<LiveASRResult, SpeechError> runRetry(const Frames& replaying);
    static const std::set<std::string>& retryableFailureCodes();

    // Entry points of the capture queue and of the connection.
    void handleCapturedPCM(const std::string& chunk);
    void handleLevel(float level);
    void handleServerEvent(const std::string& text);
    void fail(const std::string& code);

    // Each engine line goes to the handler as "[attempt=<ID>] <message>"; none: dropped.
    static void setLogHandler(std::function<void(const std::string& line)> handler);
    // The process-wide hotword projection new engines copy.
    static ASRHotwordProjection sharedHotwordProjection();
    static void setSharedHotwordProjection(ASRHotwordProjection projection);

    // Test introspection.
    std::size_t recordedBytes() const;
    bool isTerminal() const;
    bool hasKeepaliveTimer() const;
    void waitForQueuedSends() {
        sendQueue_.sync([] {});
    }

private:
    struct KeepaliveTimer;

    BackendLiveASR(ASRConfig cfg, Uuid attemptID, ASRHotwordProjection projection,
                   std::shared_ptr<BackendASRServices> services);

    std::variant<platform::WebSocketRequest, SpeechError> buildRequest() const;
    std::shared_ptr<platform::WebSocketTask> beginConnectionLocked(const platform::WebSocketRequest& request,
                                                                   std::optional<Frames> replaying,
                                                                   std::shared_ptr<platform::WebSocketTask>& replaced);
    void launchConnection(const std::shared_ptr<platform::WebSocketTask>& task);
    void resetRecordingLocked();
    void resetAttemptLocked();
    // Turns the outbound buffer into a frame: kept for the retry, then sent now (returned) or queued.
    std::optional<std::string> cutFrameLocked();
    bool isReusableWarmSessionLocked(MonoTime now) const;
    bool duringCaptureLocked() const { return active_ && !endRequested_ && !cancelRequested_; }

    void armReceive(const std::shared_ptr<platform::WebSocketTask>& task);
    void handleReceive(const std::shared_ptr<platform::WebSocketTask>& task, platform::WebSocketReceiveResult result);
    void handleSessionStarted();
    void handleSessionEnded();
    void handleKeepaliveAck(const Json& event);
    void handlePartialOrFinal(const Json& event, bool isFinal);

    void sendPCM(std::string frame);
    void sendJSON(const Json& message);
    void sendOnQueue(platform::WebSocketMessage message, std::string type);
    void sendStart();
    void sendEndIfReady();
    void scheduleBufferedDrain();
    void drainBufferedPCM();
    void startKeepalive();
    void keepaliveTick();
    void stopKeepaliveTimer();
    // Runs `step` on the send queue after `delay` while the engine lives and the handle is kept.
    ScheduledTask afterOnSendQueue(Millis delay, std::function<void(BackendLiveASR&)> step);
    void scheduleCancelClose(const std::shared_ptr<platform::WebSocketTask>& task);

    void stopRecorderDiscarding();
    void reportTransportTerminal();
    void recordFailureIfNone(const std::string& code);
    void replaceFailureCode(std::optional<std::string> code);
    void waitForPendingSends();
    LiveASRResult runRetryFor(LiveASRResult first, const Frames& frames, bool adoptedWarm);
    void log(const std::string& message) const;
    MonoTime now() const { return services_->timing->now(); }

    const ASRConfig cfg_;
    const std::shared_ptr<BackendASRServices> services_;
    const ASRHotwordProjection hotwordProjection_;

    mutable std::mutex lock_;
    Uuid attemptID_;
    PartialHandler onPartial_;
    LevelHandler onLevel_;
    std::shared_ptr<PendingGroup> pendingSends_ = std::make_shared<PendingGroup>();
    std::shared_ptr<PCMStreamRecorderCore> recorder_;
    std::shared_ptr<BackendLiveASR> retryEngine_;
    std::shared_ptr<platform::WebSocketTask> task_;
    std::shared_ptr<TimedSemaphore> finishSemaphore_ = std::make_shared<TimedSemaphore>();
    MonoTime connectionStartedAt_{};
    Uuid backendRequestID_ = Uuid::random();
    std::shared_ptr<KeepaliveTimer> keepaliveTimer_;
    ScheduledTask cancelClose_;
    bool transportTerminalNotified_ = false;
    std::function<void()> onTransportTerminal_;
    bool active_ = false;
    bool startMessageSent_ = false;
    bool serverStarted_ = false;
    bool terminal_ = false;
    bool endRequested_ = false;
    bool endMessageSent_ = false;
    bool cancelRequested_ = false;
    // Frames wait in pendingPCM_ while held; a new recording or connection keeps the hold.
    bool audioHeld_ = false;
    Frames pendingPCM_;
    Frames recordedPCM_;
    bool drainingBufferedPCM_ = false;
    std::string outboundPCMBuffer_;
    std::string latestPartial_;
    std::string finalText_;
    std::optional<std::string> failureCode_;
    std::int64_t finalCount_ = 0;
    MonoTime warmSessionStartedAt_{};
    MonoTime lastKeepaliveHealthAt_{};
    MonoTime lastKeepaliveSentAt_{};
    std::int64_t lastKeepaliveAckSequence_ = 0;
    std::int64_t keepaliveSequence_ = 0;
    std::int64_t consecutiveKeepaliveMisses_ = 0;
    bool adoptedWarmSession_ = false;

    // Last, so that they stop (finishing their queued steps, which hold us weakly) first.
    SerialQueue sendQueue_{"quillon.backend.asr.send"};
    SerialQueue bufferedAudioQueue_{"quillon.backend.asr.buffered-audio"};
};

}  // namespace quillon
