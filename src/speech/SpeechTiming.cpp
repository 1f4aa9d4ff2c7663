/*
 * Provides the real-time clock and two counters whose waits go through the SpeechTiming they are
 * given, so the same code runs in real or virtual time. signal and leave change the count under
 * the mutex and notify after releasing it; the waits test the count in a predicate, so a change
 * made before the wait begins is not missed.
 */
#include "speech/SpeechTiming.h"

#include <thread>

namespace quillon {

namespace {

class SystemSpeechTiming final : public SpeechTiming {
public:
    MonoTime now() const override { return std::chrono::steady_clock::now(); }
    void sleepFor(Millis duration) override { std::this_thread::sleep_for(duration); }
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
                 const std::function<bool()>& ready) override {
        return cv.wait_for(lock, timeout, ready);
    }
    ScheduledTask after(Millis delay, Task task) override { return timers_.asyncAfter(delay, std::move(task)); }

private:
    SerialQueue timers_{"quillon.speech.timer"};
};

}  // namespace

std::shared_ptr<SpeechTiming> SpeechTiming::system() {
    // Built on first use, which the language makes thread-safe, and then shared by every caller.
    static const std::shared_ptr<SpeechTiming> instance = std::make_shared<SystemSpeechTiming>();
    return instance;
}

void TimedSemaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    cv_.notify_all();
}

bool TimedSemaphore::wait(SpeechTiming& timing, Millis timeout) {
    std::unique_lock lock(mutex_);
    if (!timing.waitFor(lock, cv_, timeout, [this] { return count_ > 0; })) return false;
    // Still under the lock, so one signal satisfies one wait.
    --count_;
    return true;
}

void PendingGroup::enter() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void PendingGroup::leave() {
    {
        std::lock_guard lock(mutex_);
        --count_;
    }
    cv_.notify_all();
}

bool PendingGroup::waitIdle(SpeechTiming& timing, Millis timeout) {
    std::unique_lock lock(mutex_);
    return timing.waitFor(lock, cv_, timeout, [this] { return count_ <= 0; });
}

}  // namespace quillon
