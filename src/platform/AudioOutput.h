#pragma once
// Plays short sounds: mono 32-bit float samples at 44100 Hz on the default output device.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::platform {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Opens the default output; none on success, else the reason. Failing leaves it closed.
    virtual std::optional<std::string> start() = 0;
    // True while the output is open.
    virtual bool isRunning() const = 0;
    // Queues `samples` after those queued before (they play one after the other, never mixed);
    // none on success, else the reason, and the output is closed so the next start retries.
    virtual std::optional<std::string> play(const std::vector<float>& samples) = 0;
};

// The process-wide AudioOutput: installed once at start-up. Aborts when none was installed.
AudioOutput& audioOutput();
void setAudioOutput(std::shared_ptr<AudioOutput> instance);
bool hasAudioOutput();

}  // namespace quillon::platform
