#include "feedback/FeedbackSound.h"

#include "platform/AudioOutput.h"
#include "storage/AppLog.h"

namespace quillon::feedback {

void FeedbackSound::play(Cue cue) {
    // The queue is a member: it finishes its cues before the instance goes, so `this` stays valid.
    queue_.async([this, cue] { render(cue); });
}

void FeedbackSound::waitUntilIdle() {
    queue_.sync([] {});
}

void FeedbackSound::render(Cue cue) {
    auto& output = platform::audioOutput();
    if (!engineReady_ || !output.isRunning()) {
        if (auto error = output.start()) {
            AppLog::write("[sound] 提示音启动失败: " + *error);
            return;
        }
        engineReady_ = true;
    }
    std::vector<float> samples = CueTones::toneBuffer(cue);
    for (float& s : samples) s *= mainMixerVolume;
    if (auto error = output.play(samples)) AppLog::write("[sound] 提示音播放失败: " + *error);
}

}  // namespace quillon::feedback
