#pragma once
// What the alternate recognisers take from the platform: the WebSocket client, the
// microphone, time and the power supply. Tests hand in simulated ones.
#include <memory>

#include "platform/AudioCapture.h"
#include "platform/PowerSource.h"
#include "platform/WebSocketTask.h"
#include "speech/SpeechTiming.h"

namespace quillon {

struct RecogniserPorts {
    std::shared_ptr<platform::WebSocketTransport> transport;
    std::shared_ptr<platform::AudioCapture> capture;
    std::shared_ptr<SpeechTiming> timing = SpeechTiming::system();
    std::shared_ptr<platform::PowerSource> power;  // none: taken as mains power

    bool isOnACPower() const { return !power || power->isOnACPower(); }
};

}  // namespace quillon
