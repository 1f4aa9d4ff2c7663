#pragma once
// A scriptable recogniser for the session core's tests: answers start and stop as scripted,
// records every call, and can hold stop until the test lets it return.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "speech/LiveASREngine.h"

namespace quillon::testing {

class FakeLiveASREngine final : public LiveASREngine {
public:
    explicit FakeLiveASREngine(Uuid attemptID = Uuid::random()) : attemptID_(attemptID) {}

    Uuid attemptID() const override {
        std::lock_guard lock(mutex_);
        return attemptID_;
    }
    void setOnPartial(PartialHandler handler) override {
        std::lock_guard lock(mutex_);
        onPartial_ = std::move(handler);
    }
    void setOnLevel(LevelHandler handler) override {
        std::lock_guard lock(mutex_);
        onLevel_ = std::move(handler);
    }
    std::optional<SpeechError> start() override {
        std::lock_guard lock(mutex_);
        ++startCount_;
        return startError_;
    }
    LiveASRResult stop() override {
        std::unique_lock lock(mutex_);
        ++stopCount_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holdStop_; });
        return LiveASRResult(text_, attemptID_, role_);
    }
    void cancel() override {
        std::lock_guard lock(mutex_);
        ++cancelCount_;
    }
    // Sends nothing anywhere: holding audio changes nothing.
    void holdAudio() override {}
    void releaseAudio() override {}

    // What the backend recogniser exposes after stop.
    std::optional<std::string> failureCode() const {
        std::lock_guard lock(mutex_);
        return failureCode_;
    }

    // Script (tests only).
    void setStartError(std::optional<SpeechError> error) {
        std::lock_guard lock(mutex_);
        startError_ = std::move(error);
    }
    void setResult(std::string text, std::optional<std::string> failureCode = std::nullopt,
                   LiveASRAttemptRole role = LiveASRAttemptRole::primary) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        failureCode_ = std::move(failureCode);
        role_ = role;
    }
    void setAttemptID(Uuid attemptID) {
        std::lock_guard lock(mutex_);
        attemptID_ = attemptID;
    }
    // Stop blocks from now on until releaseStop().
    void holdStop() {
        std::lock_guard lock(mutex_);
        holdStop_ = true;
    }
    void releaseStop() {
        {
            std::lock_guard lock(mutex_);
            holdStop_ = false;
        }
        changed_.notify_all();
    }
    // Waits until stop was called `count` times in all.
    void waitForStop(int count = 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopCount_ >= count; });
    }
    // Reports a level as the capture queue would (on the caller's thread).
    void emitLevel(float level) {
        LevelHandler handler;
        Uuid attempt;
        {
            std::lock_guard lock(mutex_);
            handler = onLevel_;
            attempt = attemptID_;
        }
        if (handler) handler(attempt, level);
    }

    // Record.
    int startCount() const {
        std::lock_guard lock(mutex_);
        return startCount_;
    }
    int stopCount() const {
        std::lock_guard lock(mutex_);
        return stopCount_;
    }
    int cancelCount() const {
        std::lock_guard lock(mutex_);
        return cancelCount_;
    }
    bool hasPartialHandler() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(onPartial_);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Uuid attemptID_;
    PartialHandler onPartial_;
    LevelHandler onLevel_;
    std::optional<SpeechError> startError_;
    std::string text_;
    std::optional<std::string> failureCode_;
    LiveASRAttemptRole role_ = LiveASRAttemptRole::primary;
    bool holdStop_ = false;
    int startCount_ = 0;
    int stopCount_ = 0;
    int cancelCount_ = 0;
};

}  // namespace quillon::testing
