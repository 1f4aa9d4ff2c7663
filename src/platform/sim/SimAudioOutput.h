#pragma once
// Records the sounds the program played; its start can be made to fail.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioOutput.h"

namespace quillon::platform::sim {

class SimAudioOutput final : public AudioOutput {
public:
    std::optional<std::string> start() override {
        std::lock_guard lock(mutex_);
        ++starts_;
        if (startError_) return startError_;
        running_ = true;
        return std::nullopt;
    }
    bool isRunning() const override {
        std::lock_guard lock(mutex_);
        return running_;
    }
    std::optional<std::string> play(const std::vector<float>& samples) override {
        std::lock_guard lock(mutex_);
        played_.push_back(samples);
        return std::nullopt;
    }

    // Control interface (tests only).
    std::vector<std::vector<float>> played() const {
        std::lock_guard lock(mutex_);
        return played_;
    }
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    // The next starts fail with `error` (none: they succeed again).
    void setStartError(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        startError_ = std::move(error);
    }
    // The device went away: the next cue has to start it again.
    void stopRunning() {
        std::lock_guard lock(mutex_);
        running_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<float>> played_;
    std::optional<std::string> startError_;
    bool running_ = false;
    int starts_ = 0;
};

}  // namespace quillon::platform::sim
