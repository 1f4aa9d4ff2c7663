#pragma once
// A microphone fed by the test: scripted authorisation and devices, and PCM handed over in
// 20 ms chunks as the test moves capture time forward (no real time passes).
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Dispatch.h"
#include "platform/AudioCapture.h"

namespace quillon::platform::sim {

class SimAudioCapture final : public AudioCapture {
public:
    static constexpr std::size_t kChunkBytes = 640;  // 20 ms at 32 000 bytes a second

    SimAudioCapture();
    ~SimAudioCapture() override;

    bool isAuthorized() override;
    std::optional<AudioInputDevice> defaultDevice() override;
    StartResult start(const AudioInputDevice& device, ChunkHandler onChunk) override;

    // Control interface (tests only).
    void setAuthorized(bool authorized);
    void setDevice(std::optional<AudioInputDevice> device);  // the standing answer
    // Answers given first, one per defaultDevice() call, before the standing one.
    void scriptDeviceAnswers(std::vector<std::optional<AudioInputDevice>> answers);
    void setStartError(std::string error);  // empty: start succeeds
    // Runs inside start(), before it returns (to make things happen while a capture starts).
    void setOnStart(std::function<void()> hook);
    // Audio the microphone will hear, handed over by advance().
    void feed(std::string pcm);
    // Capture time passes: one chunk of fed audio per 20 ms (fewer bytes at its end).
    void advance(std::chrono::milliseconds elapsed);
    // Hands over exactly `chunk` as the next captured buffer.
    void deliver(std::string chunk);
    // Waits until every chunk handed over so far went to the capture's handler (or was dropped).
    void drain();
    bool isCapturing() const;
    int startCount() const;
    std::optional<AudioInputDevice> lastStartedDevice() const;

    struct StreamState;

private:
    mutable std::mutex mutex_;
    bool authorized_ = true;
    std::optional<AudioInputDevice> device_ = AudioInputDevice{"sim-mic", "Simulated Microphone"};
    std::deque<std::optional<AudioInputDevice>> scriptedDevices_;
    std::string startError_;
    std::function<void()> onStart_;
    std::string fed_;
    std::chrono::milliseconds carried_{0};
    int startCount_ = 0;
    std::optional<AudioInputDevice> lastDevice_;
    std::weak_ptr<StreamState> current_;
    SerialQueue thread_{"quillon.sim.capture"};
};

}  // namespace quillon::platform::sim
