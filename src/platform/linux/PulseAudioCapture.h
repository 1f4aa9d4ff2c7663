#pragma once
// Microphone capture from the PulseAudio server (or PipeWire's pulse server): a record stream
// of 16 kHz mono S16LE in 20 ms fragments, read on a thread of its own.
#include <chrono>
#include <string>

#include "platform/AudioCapture.h"

namespace quillon::platform::linux_impl {

class PulseAudioCapture final : public AudioCapture {
public:
    // Server questions give up after `timeout`.
    explicit PulseAudioCapture(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // The server answers and lists at least one source.
    bool isAuthorized() override;
    // The server's default source, named by its description.
    std::optional<AudioInputDevice> defaultDevice() override;
    StartResult start(const AudioInputDevice& device, ChunkHandler onChunk) override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace quillon::platform::linux_impl
