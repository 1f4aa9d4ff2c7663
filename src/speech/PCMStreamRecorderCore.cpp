/*
 * Carries microphone chunks from the capture thread to two handlers by way of one serial queue, on
 * which each non-empty chunk is measured and passed on. One mutex guards the handlers, the other
 * the stream and the active flag that decides whether a queued chunk is still delivered. The two
 * ways of stopping differ in when that flag falls: before the queue is drained, or after it.
 */
#include "speech/PCMStreamRecorderCore.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quillon {

PCMStreamRecorderCore::PCMStreamRecorderCore(std::shared_ptr<platform::AudioCapture> capture,
                                             std::shared_ptr<SpeechTiming> timing)
    : audio_(std::move(capture)), timing_(std::move(timing)) {}

PCMStreamRecorderCore::~PCMStreamRecorderCore() {
    stop();
}

void PCMStreamRecorderCore::setOnPCM(PCMHandler handler) {
    std::lock_guard lock(handlersMutex_);
    onPCM_ = std::move(handler);
}

void PCMStreamRecorderCore::setOnLevel(LevelHandler handler) {
    std::lock_guard lock(handlersMutex_);
    onLevel_ = std::move(handler);
}

PCMStreamRecorderCore::StartResult PCMStreamRecorderCore::start(std::optional<platform::AudioInputDevice> device) {
    if (!audio_->isAuthorized()) return {std::nullopt, SpeechError{kErrorDomain, 2, "麦克风权限未授予"}};
    if (!device) device = audio_->defaultDevice();
    if (!device) {
        // One retry only: the pause blocks the caller, and a device still missing afterwards ends
        // in error 3.
        timing_->sleepFor(Millis{400});
        device = audio_->defaultDevice();
    }
    if (!device) return {std::nullopt, SpeechError{kErrorDomain, 3, "未找到麦克风设备"}};

    // The capture thread only queues; every chunk is handled on our one serial queue.
    auto started = audio_->start(*device, [this](std::string chunk) {
        callbackQueue_.async([this, chunk = std::move(chunk)]() mutable { handleSampleBuffer(std::move(chunk)); });
    });
    if (!started.stream) return {std::nullopt, SpeechError{kDeviceErrorDomain, 1, started.error}};
    std::lock_guard lock(lock_);
    active_ = true;
    capture_ = std::move(started.stream);
    return {device, std::nullopt};
}

void PCMStreamRecorderCore::handleSampleBuffer(std::string chunk) {
    {
        std::lock_guard lock(lock_);
        if (!active_) return;
    }
    if (chunk.empty()) return;
    PCMHandler onPCM;
    LevelHandler onLevel;
    {
        // Copied out so that the handlers run without this mutex held; a handler that calls a
        // setter would otherwise deadlock.
        std::lock_guard lock(handlersMutex_);
        onPCM = onPCM_;
        onLevel = onLevel_;
    }
    const float level = rmsLevel(chunk);
    if (onPCM) onPCM(chunk);
    if (onLevel) onLevel(level);
}

void PCMStreamRecorderCore::stop() {
    std::shared_ptr<platform::AudioCaptureStream> taken;
    {
        // The lock has to be released before the sync below, because queued chunks take it in
        // handleSampleBuffer.
        std::lock_guard lock(lock_);
        active_ = false;
        taken = std::move(capture_);
    }
    if (taken) taken->stop();
    // A chunk being handed over now finishes first; those queued behind it find us inactive.
    callbackQueue_.sync([] {});
}

void PCMStreamRecorderCore::stopAfterDrain() {
    std::shared_ptr<platform::AudioCaptureStream> running;
    {
        std::lock_guard lock(lock_);
        // Copied rather than moved: the stream stays in place and active_ stays true until the
        // queue is empty.
        running = capture_;
    }
    if (running) running->stop();
    // Still active: every chunk queued before this point is delivered.
    callbackQueue_.sync([] {});
    std::lock_guard lock(lock_);
    active_ = false;
    capture_.reset();
}

float PCMStreamRecorderCore::rmsLevel(std::string_view chunk) {
    const std::size_t n = chunk.size() / 2;
    if (n == 0) return 0.0F;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto lo = static_cast<std::uint8_t>(chunk[2 * i]);
        const auto hi = static_cast<std::uint8_t>(chunk[2 * i + 1]);
        // The low byte comes first: 0x00 0xC0 joins to 0xC000, which is -16384 as a signed sample,
        // so v is -0.5.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        const double v = sample / 32768.0;
        sum += v * v;
    }
    // The factor lifts quiet input on the meter: an rms of 0.1 shows as 0.45, and from about 0.222
    // upwards the result is held at 1.
    return static_cast<float>(std::min(std::sqrt(sum / static_cast<double>(n)) * 4.5, 1.0));
}

}  // namespace quillon
