// The stop half of BackendLiveASR: the capture tail, the last frame, the end message, the
// bounded waits for the server, and one replay of an empty, failed recording.
#include "base/Text.h"
#include "speech/BackendASRProtocol.h"
#include "speech/BackendASRWarmPool.h"
#include "speech/BackendLiveASR.h"

namespace quillon {

namespace {

// Upper bounds in milliseconds for the waits of a stop: the pause before the recorder is stopped,
// each wait for queued sends, the wait for the server's final result, and the extra time a replay
// gets on top of its own playing time.
constexpr Millis kTailGrace{300};
constexpr Millis kPendingSendsWait{5000};
constexpr Millis kFinalWait{12000};
constexpr Millis kRetryExtraWait{8000};
// At 32000 bytes a second, the rate used for the log below, 3200 bytes are 0.1 s of audio and
// 19,200,000 are ten minutes. A recording outside this range is not replayed.
constexpr std::size_t kMinRetryBytes = 3200;
constexpr std::size_t kMaxRetryBytes = 19'200'000;

std::size_t totalBytes(const BackendLiveASR::Frames& frames) {
    std::size_t total = 0;
    for (const auto& f : frames) total += f.data.size();
    return total;
}

}  // namespace

// Only these codes lead to a replay. The codes set when a final result or a replay times out are
// absent, so a server that took the audio but stayed silent is not asked again.
const std::set<std::string>& BackendLiveASR::retryableFailureCodes() {
    static const std::set<std::string> codes{"BACKEND_CONNECTION_CLOSED", "BACKEND_SEND_FAILED", "BACKEND_SEND_TIMEOUT",
                                             "BACKEND_KEEPALIVE_TIMEOUT", "BACKEND_PREMATURE_END"};
    return codes;
}

LiveASRResult BackendLiveASR::stop() {
    if (MainQueue::hasShared() && MainQueue::shared().isCurrent()) {
        // The main thread never waits for the network: the text known now, the rest later.
        LiveASRResult now = currentResult();
        std::weak_ptr<BackendLiveASR> weak = weak_from_this();
        // The weak pointer lets a dropped engine go without running its finish. Nobody receives
        // the result of that later run, which still sends the end message, waits, closes the
        // transport and may replay.
        GlobalQueue::async([weak] {
            if (auto self = weak.lock()) (void)self->finish();
        });
        return now;
    }
    return finish();
}

void BackendLiveASR::waitForPendingSends() {
    if (!pendingSends_->waitIdle(*services_->timing, kPendingSendsWait)) fail("BACKEND_SEND_TIMEOUT");
}

// Blocks through the whole stop sequence, so it must run off the main thread. Audio is flushed
// before the end message, the texts and frames are read before the transport closes, and the
// replay comes last because it opens a connection of its own.
LiveASRResult BackendLiveASR::finish() {
    std::shared_ptr<PCMStreamRecorderCore> recorder;
    {
        std::lock_guard lock(lock_);
        recorder = recorder_;
    }
    if (recorder) {
        // The lock is not held during this pause, so audio callbacks and a cancel can still get
        // in.
        services_->timing->sleepFor(kTailGrace);
        {
            std::lock_guard lock(lock_);
            recorder = std::move(recorder_);  // a cancel during the tail may have taken it already
        }
        if (recorder) recorder->stopAfterDrain();
        recorder.reset();
    }
    flushOutboundPCM();
    // An empty synchronous step on a serial queue returns once all steps queued before it have
    // run. The audio queue is drained first, so whatever its steps put on the send queue is
    // covered by the second drain.
    bufferedAudioQueue_.sync([] {});
    sendQueue_.sync([] {});
    waitForPendingSends();

    bool endDue = false;
    {
        std::lock_guard lock(lock_);
        // Decided under the same lock that clears active_. A session already ended or cancelled
        // gets no end message, and the final wait is skipped with it, as no answer would come.
        endDue = !terminal_ && !cancelRequested_;
        active_ = false;
        endRequested_ = endDue;
    }
    if (endDue) sendEndIfReady();
    sendQueue_.sync([] {});
    if (endDue) {
        waitForPendingSends();
        std::shared_ptr<TimedSemaphore> semaphore;
        {
            std::lock_guard lock(lock_);
            // Copied so that the wait of up to 12 s happens without holding lock_.
            semaphore = finishSemaphore_;
        }
        if (!semaphore->wait(*services_->timing, kFinalWait)) fail("BACKEND_FINAL_TIMEOUT");
    }

    LiveASRResult result = currentResult();
    Frames frames;
    bool cancelled = false;
    std::optional<std::string> code;
    bool adopted = false;
    {
        std::lock_guard lock(lock_);
        frames = recordedPCM_;
        cancelled = cancelRequested_;
        code = failureCode_;
        adopted = adoptedWarmSession_;
    }
    closeTransport();  // empties the buffers, hence the copy above
    if (shouldRetryWithFreshConnection(result.text(), frames, cancelled, code))
        return runRetryFor(std::move(result), frames, adopted);
    return result;
}

// Sends what is left in the buffer as the last frame; after a cancel the rest is dropped. The
// frame is cut under the lock but sent outside it.
void BackendLiveASR::flushOutboundPCM() {
    std::optional<std::string> sendNow;
    {
        std::lock_guard lock(lock_);
        if (outboundPCMBuffer_.empty() || cancelRequested_) {
            outboundPCMBuffer_.clear();
            return;
        }
        // A short rest is filled up with zero bytes, which are silence in PCM, to reach the
        // smallest frame size allowed.
        if (outboundPCMBuffer_.size() < backend_asr::kMinFrameBytes)
            outboundPCMBuffer_.resize(backend_asr::kMinFrameBytes, '\0');
        sendNow = cutFrameLocked();
    }
    if (sendNow) sendPCM(std::move(*sendNow));
}

// A final text wins. The latest partial is used only while no failure is recorded, so a failed
// session that gave only partials yields an empty text and can qualify for a replay.
LiveASRResult BackendLiveASR::currentResult() const {
    std::lock_guard lock(lock_);
    std::string finalText = text::trim(finalText_);
    std::string text;
    if (!finalText.empty()) {
        text = std::move(finalText);
    } else if (!failureCode_) {
        text = text::trim(latestPartial_);
    }
    return LiveASRResult(text, attemptID_, LiveASRAttemptRole::primary);
}

// All conditions must hold. Five seconds of audio (160,000 bytes) with no text and
// BACKEND_SEND_FAILED is replayed; the same audio with any text, after a cancel or without a
// failure code is not.
bool BackendLiveASR::shouldRetryWithFreshConnection(const std::string& text, const Frames& frames, bool cancelled,
                                                    const std::optional<std::string>& failureCode) {
    const std::size_t bytes = totalBytes(frames);
    return !cancelled && text::trim(text).empty() && bytes >= kMinRetryBytes && bytes <= kMaxRetryBytes &&
           failureCode && retryableFailureCodes().count(*failureCode) > 0;
}

LiveASRResult BackendLiveASR::runRetryFor(LiveASRResult first, const Frames& frames, bool adoptedWarm) {
    const std::size_t bytes = totalBytes(frames);
    log(std::string("空 T0 自动重试 fresh=true warmReuse=") + (adoptedWarm ? "true" : "false") +
        " audioMs=" + std::to_string(bytes * 1000 / 32000));
    // The new engine keeps the attempt ID, so its result still belongs to the same recording. It
    // runs through runRetry, which never enters finish, so a replay cannot start another replay.
    auto fresh = create(cfg_, attemptID(), hotwordProjection_, services_);
    {
        std::lock_guard lock(lock_);
        retryEngine_ = fresh;
    }
    BackendASRWarmPool::shared()->activate(fresh);
    auto outcome = fresh->runRetry(frames);
    const std::optional<std::string> retryCode = fresh->failureCode();
    {
        std::lock_guard lock(lock_);
        retryEngine_.reset();
        // The outcome replaces the first failure: a replay that could not start leaves
        // BACKEND_RETRY_FAILED, and one that ended without a failure clears the code.
        failureCode_ = std::holds_alternative<SpeechError>(outcome) ? std::optional<std::string>("BACKEND_RETRY_FAILED")
                                                                    : retryCode;
    }
    if (std::holds_alternative<SpeechError>(outcome)) {
        log("空 T0 自动重试启动失败");
        return first;
    }
    LiveASRResult retried = std::get<LiveASRResult>(std::move(outcome));
    if (!retried.text().empty()) {
        log("空 T0 自动重试成功 chars=" + std::to_string(text::characterCount(retried.text())));
    } else {
        log("空 T0 自动重试仍为空");
    }
    return retried;
}

// For 160,000 bytes the limit is 4000 ms of replay plus 8000 and 12000, so 24 s. Reaching it
// records a failure but still returns the text known by then; only a failed connect gives an
// error.
std::variant<LiveASRResult, SpeechError> BackendLiveASR::runRetry(const Frames& replaying) {
    if (auto error = connect(replaying)) return *error;
    // The paced replay at 1.25 times real speed, 8 s more, and the usual final wait.
    const Millis limit{static_cast<Millis::rep>(totalBytes(replaying) / 40) + kRetryExtraWait.count() +
                       kFinalWait.count()};
    std::shared_ptr<TimedSemaphore> semaphore;
    {
        std::lock_guard lock(lock_);
        semaphore = finishSemaphore_;
    }
    if (!semaphore->wait(*services_->timing, limit)) fail("BACKEND_RETRY_TIMEOUT");
    LiveASRResult result = currentResult();
    closeTransport();
    return result;
}

}  // namespace quillon
