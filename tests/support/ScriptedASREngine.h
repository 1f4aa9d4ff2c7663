#pragma once
// A recogniser a test scripts: the start's answer (optionally held until released), the
// final result, and what was asked of it.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/Clock.h"
#include "speech/LiveASREngine.h"

namespace quillon::test {

class ScriptedASREngine final : public LiveASREngine {
public:
    explicit ScriptedASREngine(Uuid attempt) : attempt_(attempt) {}

    std::optional<SpeechError> startError;
    std::string finalText;
    std::atomic<int> cancelCount{0};
    std::atomic<int> startCount{0};
    std::atomic<int> stopCount{0};
    std::atomic<int> holdCount{0};
    std::atomic<int> releaseCount{0};

    // Makes start() wait until releaseStart().
    void holdStart() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void releaseStart() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // Reports a level the way the capture queue does.
    void emitLevel(const Uuid& attempt, float level) {
        LevelHandler handler;
        {
            std::lock_guard lock(mutex_);
            handler = onLevel_;
        }
        if (handler) handler(attempt, level);
    }

    Uuid attemptID() const override { return attempt_; }
    void setOnPartial(PartialHandler) override {}
    void setOnLevel(LevelHandler handler) override {
        std::lock_guard lock(mutex_);
        onLevel_ = std::move(handler);
    }
    // When start() was called, on the shared clock; set before startCount counts it.
    std::optional<MonoTime> startedAt() const {
        std::lock_guard lock(mutex_);
        return startedAt_;
    }

    std::optional<SpeechError> start() override {
        {
            std::lock_guard lock(mutex_);
            startedAt_ = Clock::shared().now();
        }
        ++startCount;
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !held_; });
        return startError;
    }
    LiveASRResult stop() override {
        ++stopCount;
        return LiveASRResult(finalText, attempt_, LiveASRAttemptRole::primary);
    }
    void cancel() override { ++cancelCount; }
    void holdAudio() override { ++holdCount; }
    void releaseAudio() override { ++releaseCount; }

private:
    Uuid attempt_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::optional<MonoTime> startedAt_;
    LevelHandler onLevel_;
};

}  // namespace quillon::test
