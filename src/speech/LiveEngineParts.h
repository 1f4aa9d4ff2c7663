#pragma once
// Steps the live alternate recognisers share: a recorder bound to the engine (held weakly),
// and taking the recorder or the connection out under the engine's lock to end it outside.
#include <memory>
#include <mutex>
#include <string>

#include "platform/WebSocketTask.h"
#include "speech/PCMStreamRecorderCore.h"
#include "speech/RecogniserPorts.h"

namespace quillon {

// A new recorder whose chunks and levels go to `engine`'s handlers while the engine lives.
template <typename Engine>
std::shared_ptr<PCMStreamRecorderCore> makeBoundRecorder(const std::shared_ptr<Engine>& engine,
                                                         const RecogniserPorts& ports,
                                                         void (Engine::*onPCM)(const std::string&),
                                                         void (Engine::*onLevel)(float)) {
    auto recorder = std::make_shared<PCMStreamRecorderCore>(ports.capture, ports.timing);
    std::weak_ptr<Engine> weak = engine;
    recorder->setOnPCM([weak, onPCM](const std::string& chunk) {
        if (auto self = weak.lock()) ((*self).*onPCM)(chunk);
    });
    recorder->setOnLevel([weak, onLevel](float level) {
        if (auto self = weak.lock()) ((*self).*onLevel)(level);
    });
    return recorder;
}

// Takes `recorder` out under `lock` and stops it outside, delivering what was captured
// (`drain`) or dropping it.
inline void stopTakenRecorder(std::mutex& lock, std::shared_ptr<PCMStreamRecorderCore>& recorder, bool drain) {
    std::shared_ptr<PCMStreamRecorderCore> taken;
    {
        std::lock_guard guard(lock);
        taken = std::move(recorder);
    }
    if (!taken) return;
    if (drain)
        taken->stopAfterDrain();
    else
        taken->stop();
}

// Takes `task` out under `lock` and closes it normally outside.
inline void closeTakenTask(std::mutex& lock, std::shared_ptr<platform::WebSocketTask>& task) {
    std::shared_ptr<platform::WebSocketTask> taken;
    {
        std::lock_guard guard(lock);
        taken = std::move(task);
    }
    if (taken) taken->cancel(1000, "");
}

}  // namespace quillon
