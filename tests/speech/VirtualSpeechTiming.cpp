/*
 * Keeps a clock that moves only when advance is called, and makes sleeps, bounded waits and
 * delayed steps follow it. Waiting threads register a deadline and poll the clock; advance goes
 * from one deadline to the next, runs due steps on its own thread and gives expired waiters time
 * to leave. mutex_ guards the clock and the collections of deadlines and steps, and changed_ is
 * signalled when a waiter comes or goes.
 */
#include "VirtualSpeechTiming.h"

#include <thread>

namespace quillon::testing {

MonoTime VirtualSpeechTiming::now() const {
    std::lock_guard lock(mutex_);
    return kStart + elapsed_;
}

Millis VirtualSpeechTiming::elapsed() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

// Nothing notifies this local condition and the predicate stays false, so only the virtual clock
// ends the sleep.
void VirtualSpeechTiming::sleepFor(Millis duration) {
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    (void)waitUntil(
        lock, cv, duration, [] { return false; }, true);
}

bool VirtualSpeechTiming::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
                                  const std::function<bool()>& ready) {
    return waitUntil(lock, cv, timeout, ready, false);
}

bool VirtualSpeechTiming::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
                                    const std::function<bool()>& ready, bool sleeping) {
    MonoTime deadline;
    {
        // Reading the clock and registering share one lock, so advance cannot slip past the
        // deadline in between.
        std::lock_guard guard(mutex_);
        deadline = kStart + elapsed_ + timeout;
        waiters_.insert(deadline);
        if (sleeping) sleepers_.insert(deadline);
    }
    changed_.notify_all();
    bool result = false;
    for (;;) {
        // Asked before the deadline, so a condition met just in time wins and a zero timeout still
        // gets one check.
        if (ready()) {
            result = true;
            break;
        }
        if (now() >= deadline) break;
        // Short real-time slices: the clock moves without notifying the caller's condition.
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    unregisterWaiter(deadline, sleeping);
    return result;
}

void VirtualSpeechTiming::unregisterWaiter(MonoTime deadline, bool sleeping) {
    {
        std::lock_guard guard(mutex_);
        // Erasing by iterator drops one entry; erasing by value would also drop other threads'
        // equal deadlines.
        waiters_.erase(waiters_.find(deadline));
        if (sleeping) sleepers_.erase(sleepers_.find(deadline));
    }
    changed_.notify_all();
}

ScheduledTask VirtualSpeechTiming::after(Millis delay, Task task) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(mutex_);
    // The counter in the key makes steps due at the same time run in the order they were
    // scheduled.
    timers_.emplace(std::make_pair(kStart + elapsed_ + delay, nextTimer_++), Timer{std::move(task), cancelled});
    return ScheduledTask(cancelled);
}

void VirtualSpeechTiming::advance(Millis delta) {
    std::unique_lock lock(mutex_);
    const MonoTime target = kStart + elapsed_ + delta;
    for (;;) {
        MonoTime next = target;
        if (!timers_.empty()) next = std::min(next, timers_.begin()->first.first);
        if (!waiters_.empty()) next = std::min(next, *waiters_.begin());
        const MonoTime current = kStart + elapsed_;
        // An overdue deadline leaves the clock where it stands, so time neither runs backwards nor
        // passes a waiter that has not left yet.
        if (next > current) elapsed_ = std::chrono::duration_cast<Millis>(next - kStart);
        const MonoTime at = kStart + elapsed_;
        while (!timers_.empty() && timers_.begin()->first.first <= at) {
            // Taken out of the map before unlocking, because the step may itself call after or
            // now, which lock mutex_.
            Timer timer = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
            if (timer.cancelled->load()) continue;
            lock.unlock();
            timer.task();
            lock.lock();
        }
        // Let every thread whose deadline passed leave its wait before the clock moves on.
        changed_.wait_for(lock, std::chrono::seconds(5),
                          [&] { return waiters_.empty() || *waiters_.begin() > kStart + elapsed_; });
        if (kStart + elapsed_ >= target) break;
    }
}

bool VirtualSpeechTiming::waitForWaiters(std::size_t count, Millis timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiters_.size() >= count; });
}

std::optional<Millis> VirtualSpeechTiming::untilNextWake() const {
    std::lock_guard lock(mutex_);
    if (sleepers_.empty()) return std::nullopt;
    const MonoTime current = kStart + elapsed_;
    // A sleeper whose time is up but which has not left yet gives zero, not a negative duration.
    return std::chrono::duration_cast<Millis>(std::max(*sleepers_.begin(), current) - current);
}

std::size_t VirtualSpeechTiming::timerCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

std::size_t VirtualSpeechTiming::waiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

}  // namespace quillon::testing
