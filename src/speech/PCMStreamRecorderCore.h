#pragma once
// One recording's microphone capture as 16 kHz mono S16LE chunks, handed over one at a time
// on the serial queue "quillon.pcm.stream" together with a level for the meter.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/Dispatch.h"
#include "platform/AudioCapture.h"
#include "speech/SpeechError.h"
#include "speech/SpeechTiming.h"

namespace quillon {

class PCMStreamRecorderCore {
public:
    using PCMHandler = std::function<void(const std::string& chunk)>;
    using LevelHandler = std::function<void(float level)>;
    struct StartResult {
        std::optional<platform::AudioInputDevice> device;  // the device used, on success
        std::optional<SpeechError> error;
    };

    static constexpr const char* kErrorDomain = "quillon";
    static constexpr const char* kDeviceErrorDomain = "quillon.audio.device";

    PCMStreamRecorderCore(std::shared_ptr<platform::AudioCapture> capture, std::shared_ptr<SpeechTiming> timing);
    ~PCMStreamRecorderCore();  // stops, discarding
    PCMStreamRecorderCore(const PCMStreamRecorderCore&) = delete;
    PCMStreamRecorderCore& operator=(const PCMStreamRecorderCore&) = delete;

    // Set by the owner before start.
    void setOnPCM(PCMHandler handler);
    void setOnLevel(LevelHandler handler);

    // Starts capturing from `device` (the default input without one), waiting 0.4 s once for
    // a default input to appear. Never asks for access itself. Not on the callback queue.
    [[nodiscard]] StartResult start(std::optional<platform::AudioInputDevice> device = std::nullopt);
    // Stops at once; chunks captured but not yet handed over are dropped.
    void stop();
    // Stops capturing and hands over every chunk already captured before returning.
    void stopAfterDrain();

    // min(rms(samples / 32768) * 4.5, 1); 0 below two bytes; an odd last byte is ignored.
    static float rmsLevel(std::string_view chunk);

private:
    void handleSampleBuffer(std::string chunk);

    std::shared_ptr<platform::AudioCapture> audio_;
    std::shared_ptr<SpeechTiming> timing_;
    std::mutex handlersMutex_;
    PCMHandler onPCM_;
    LevelHandler onLevel_;
    std::mutex lock_;  // guards capture_ and active_
    std::shared_ptr<platform::AudioCaptureStream> capture_;
    bool active_ = false;
    SerialQueue callbackQueue_{"quillon.pcm.stream"};  // last: its tasks finish before the rest goes
};

}  // namespace quillon
