#pragma once
// Microphone capture: 16 kHz mono signed 16-bit little-endian PCM from an audio input.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillon::platform {

struct AudioInputDevice {
    std::string id;    // what the audio service calls the input
    std::string name;  // the name a person reads
};

// A running capture. Destroying it stops it.
class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;
    // Stops capturing; once it returns no further chunk is handed over. Safe to call twice.
    virtual void stop() = 0;
};

class AudioCapture {
public:
    using ChunkHandler = std::function<void(std::string chunk)>;
    struct StartResult {
        std::unique_ptr<AudioCaptureStream> stream;  // set on success
        std::string error;                           // the service's own error text on failure
    };

    virtual ~AudioCapture() = default;
    // True when the audio service answers and offers at least one input; false without a service.
    virtual bool isAuthorized() = 0;
    // The default input; nothing when there is none (or no service).
    virtual std::optional<AudioInputDevice> defaultDevice() = 0;
    // Starts capturing 16 kHz mono S16LE from `device`; every chunk goes to `onChunk` on the
    // capture's own thread, in capture order. On failure no stream and the service's error.
    virtual StartResult start(const AudioInputDevice& device, ChunkHandler onChunk) = 0;
};

// The process-wide AudioCapture: installed once at start-up (the real one in the program, a
// simulated one in tests). Aborts when none was installed.
AudioCapture& audioCapture();
void setAudioCapture(std::shared_ptr<AudioCapture> instance);
bool hasAudioCapture();

}  // namespace quillon::platform
