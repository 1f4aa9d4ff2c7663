#include "platform/linux/PulseAudioOutput.h"

#include <pulse/error.h>

namespace quillon::platform::linux_impl {

std::optional<std::string> PulseAudioOutput::start() {
    std::lock_guard lock(mutex_);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 44100, 1};
    int error = 0;
    stream_.reset(
        pa_simple_new(nullptr, "Quillon", PA_STREAM_PLAYBACK, nullptr, "cue tones", &spec, nullptr, nullptr, &error));
    if (!stream_) return std::string(pa_strerror(error));
    return std::nullopt;
}

bool PulseAudioOutput::isRunning() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(stream_);
}

std::optional<std::string> PulseAudioOutput::play(const std::vector<float>& samples) {
    std::lock_guard lock(mutex_);
    if (!stream_) return std::string("output not started");
    int error = 0;
    if (pa_simple_write(stream_.get(), samples.data(), samples.size() * sizeof(float), &error) < 0) {
        stream_.reset();
        return std::string(pa_strerror(error));
    }
    return std::nullopt;
}

}  // namespace quillon::platform::linux_impl
