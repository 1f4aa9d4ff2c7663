#pragma once
// Cue-tone playback through the PulseAudio simple API (also served by PipeWire's pulse server).
#include <pulse/simple.h>

#include <mutex>

#include "base/UniqueHandle.h"
#include "platform/AudioOutput.h"

namespace quillon::platform::linux_impl {

class PulseAudioOutput final : public AudioOutput {
public:
    std::optional<std::string> start() override;
    bool isRunning() const override;
    // Blocks until the samples are in the server's buffer: call it on the sound queue.
    std::optional<std::string> play(const std::vector<float>& samples) override;

private:
    mutable std::mutex mutex_;
    UniqueCPtr<pa_simple, pa_simple_free> stream_;
};

}  // namespace quillon::platform::linux_impl
