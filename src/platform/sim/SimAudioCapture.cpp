/*
 * Plays fed PCM to a capture's handler on one serial queue. feed() stores bytes, advance() cuts
 * them into chunks, and deliver() queues each chunk for the stream that start() made last. The
 * stream owns its state and the capture keeps only a weak pointer to it. A stream refers to the
 * capture's queue, so it must be destroyed before the capture.
 */
#include "platform/sim/SimAudioCapture.h"

#include <algorithm>

namespace quillon::platform::sim {

// Queued chunks share this state too, so it lives until the last of them has run.
struct SimAudioCapture::StreamState {
    std::mutex mutex;
    bool running = true;
    ChunkHandler onChunk;
};

namespace {

class SimStream final : public AudioCaptureStream {
public:
    SimStream(std::shared_ptr<SimAudioCapture::StreamState> state, SerialQueue& thread)
        : state_(std::move(state)), thread_(thread) {}
    ~SimStream() override { stop(); }
    void stop() override {
        // What was captured before the stop is still handed over, as a real device's
        // buffers are; nothing after it.
        thread_.sync([] {});
        // Locked only after the wait: a queued chunk needs this mutex, so holding it while waiting
        // would block both.
        std::lock_guard lock(state_->mutex);
        state_->running = false;
    }

private:
    std::shared_ptr<SimAudioCapture::StreamState> state_;
    SerialQueue& thread_;
};

}  // namespace

SimAudioCapture::SimAudioCapture() = default;
SimAudioCapture::~SimAudioCapture() = default;

bool SimAudioCapture::isAuthorized() {
    std::lock_guard lock(mutex_);
    return authorized_;
}

std::optional<AudioInputDevice> SimAudioCapture::defaultDevice() {
    std::lock_guard lock(mutex_);
    // A scripted answer may itself be empty, which reports no device for that one call.
    if (!scriptedDevices_.empty()) {
        auto answer = scriptedDevices_.front();
        scriptedDevices_.pop_front();
        return answer;
    }
    return device_;
}

AudioCapture::StartResult SimAudioCapture::start(const AudioInputDevice& device, ChunkHandler onChunk) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = onStart_;
    }
    // Called unlocked, as the mutex is not recursive and the hook may use the setters. An error it
    // sets already fails this start.
    if (hook) hook();
    std::lock_guard lock(mutex_);
    ++startCount_;
    // A failed start is counted, but leaves the current stream and the last device as they were.
    if (!startError_.empty()) return {nullptr, startError_};
    auto state = std::make_shared<StreamState>();
    state->onChunk = std::move(onChunk);
    // An earlier stream gets no further chunks from here on.
    current_ = state;
    lastDevice_ = device;
    return {std::make_unique<SimStream>(state, thread_), {}};
}

void SimAudioCapture::setAuthorized(bool authorized) {
    std::lock_guard lock(mutex_);
    authorized_ = authorized;
}

void SimAudioCapture::setDevice(std::optional<AudioInputDevice> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

void SimAudioCapture::scriptDeviceAnswers(std::vector<std::optional<AudioInputDevice>> answers) {
    std::lock_guard lock(mutex_);
    scriptedDevices_.assign(answers.begin(), answers.end());
}

void SimAudioCapture::setStartError(std::string error) {
    std::lock_guard lock(mutex_);
    startError_ = std::move(error);
}

void SimAudioCapture::setOnStart(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onStart_ = std::move(hook);
}

void SimAudioCapture::feed(std::string pcm) {
    std::lock_guard lock(mutex_);
    fed_ += pcm;
}

void SimAudioCapture::advance(std::chrono::milliseconds elapsed) {
    std::vector<std::string> chunks;
    {
        std::lock_guard lock(mutex_);
        // The remainder is kept: 50 ms gives two chunks and carries 10 ms, so another 10 ms gives
        // a third.
        carried_ += elapsed;
        while (carried_ >= std::chrono::milliseconds(20)) {
            carried_ -= std::chrono::milliseconds(20);
            // Time without audio is spent, not saved, so audio fed later does not arrive in a
            // burst.
            if (fed_.empty()) continue;
            // 1000 fed bytes go out as 640 and then 360.
            const std::size_t n = std::min(kChunkBytes, fed_.size());
            chunks.push_back(fed_.substr(0, n));
            fed_.erase(0, n);
        }
    }
    // Delivered after the lock is released, because deliver() takes it again.
    for (auto& chunk : chunks) deliver(std::move(chunk));
}

void SimAudioCapture::deliver(std::string chunk) {
    std::shared_ptr<StreamState> state;
    {
        std::lock_guard lock(mutex_);
        state = current_.lock();
    }
    if (!state) return;
    thread_.async([state, chunk = std::move(chunk)]() mutable {
        ChunkHandler handler;
        {
            std::lock_guard lock(state->mutex);
            // Checked when the chunk's turn comes, not when it was queued.
            if (!state->running) return;
            handler = state->onChunk;
        }
        // Handlers run outside our lock, as a real capture thread calls them.
        if (handler) handler(std::move(chunk));
    });
}

void SimAudioCapture::drain() {
    thread_.sync([] {});
}

bool SimAudioCapture::isCapturing() const {
    std::lock_guard lock(mutex_);
    auto state = current_.lock();
    if (!state) return false;
    // The one place that holds both locks, the capture's first.
    std::lock_guard streamLock(state->mutex);
    return state->running;
}

int SimAudioCapture::startCount() const {
    std::lock_guard lock(mutex_);
    return startCount_;
}

std::optional<AudioInputDevice> SimAudioCapture::lastStartedDevice() const {
    std::lock_guard lock(mutex_);
    return lastDevice_;
}

}  // namespace quillon::platform::sim
