#pragma once
// Plays the cue tones. Synthesis and playback run on the sound queue, one cue at a time in
// the order of the calls, so the main thread never waits for audio.
#include <memory>

#include "base/Dispatch.h"
#include "base/SharedInstance.h"
#include "feedback/CueTones.h"

namespace quillon::feedback {

class FeedbackSound : public SharedInstance<FeedbackSound> {
public:
    using Cue = feedback::Cue;
    static std::shared_ptr<FeedbackSound> makeShared() { return std::make_shared<FeedbackSound>(); }
    FeedbackSound() = default;
    FeedbackSound(const FeedbackSound&) = delete;
    FeedbackSound& operator=(const FeedbackSound&) = delete;

    // Returns at once; the cue is rendered and queued on the audio output on the sound queue.
    void play(Cue cue);
    // Waits until every cue asked for so far has been handed to the output. Tests only.
    void waitUntilIdle();

    // The output stage's volume, applied after the synthesis volume.
    static constexpr float mainMixerVolume = 0.82f;

private:
    void render(Cue cue);

    bool engineReady_ = false;  // sound queue only
    // Last member: destroyed first, finishing the queued cues while the rest still lives.
    SerialQueue queue_{"quillon.feedback.sound"};
};

}  // namespace quillon::feedback
