#pragma once
// Virtual time for the recogniser's tests: sleeps and bounded waits block until the test
// moves the clock past their deadline; delayed steps run on the thread that moves it.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "speech/SpeechTiming.h"

namespace quillon::testing {

class VirtualSpeechTiming final : public SpeechTiming {
public:
    MonoTime now() const override;
    void sleepFor(Millis duration) override;
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
                 const std::function<bool()>& ready) override;
    ScheduledTask after(Millis delay, Task task) override;

    // Moves the clock forward, stopping at every deadline on the way: steps falling due run,
    // and threads whose wait ran out are let go before the clock moves on.
    void advance(Millis delta);
    // Waits (real time) until at least `count` threads are blocked in a sleep or a wait.
    bool waitForWaiters(std::size_t count, Millis timeout = Millis{5000}) const;
    std::size_t waiterCount() const;
    // Virtual time until the earliest sleep ends; none while no thread sleeps. Unlike a bounded
    // wait, a sleep waits for nothing but the clock, so moving the clock to its end is always sound.
    std::optional<Millis> untilNextWake() const;
    // Delayed steps not yet run (cancelled ones included).
    std::size_t timerCount() const;
    // Virtual time passed since the start.
    Millis elapsed() const;

private:
    struct Timer {
        Task task;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
                   const std::function<bool()>& ready, bool sleeping);
    void unregisterWaiter(MonoTime deadline, bool sleeping);

    static constexpr MonoTime kStart = MonoTime{} + std::chrono::seconds(1000);
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Millis elapsed_{0};
    std::multiset<MonoTime> waiters_;
    std::multiset<MonoTime> sleepers_;  // the waiters in a sleep
    std::multimap<std::pair<MonoTime, std::uint64_t>, Timer> timers_;
    std::uint64_t nextTimer_ = 0;
};

}  // namespace quillon::testing
