#pragma once
// Cue-tone playback through PulseAudio (also served by PipeWire's pulse server): one playback
// stream on a main loop thread of its own, kept open between tones.
#include <memory>
#include <mutex>

#include "platform/AudioOutput.h"

namespace quillon::platform::linux_impl {

class PulseAudioOutput final : public AudioOutput {
public:
    PulseAudioOutput();
    ~PulseAudioOutput() override;

    std::optional<std::string> start() override;
    bool isRunning() const override;
    // Blocks until the samples are in the server's buffer: call it on the sound queue.
    std::optional<std::string> play(const std::vector<float>& samples) override;

private:
    class Connection;

    mutable std::mutex mutex_;
    std::unique_ptr<Connection> connection_;  // absent until started and after a failure
};

}  // namespace quillon::platform::linux_impl
