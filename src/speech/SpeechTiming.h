#pragma once
// Time as the recogniser sees it: the monotonic clock, sleeps, bounded waits and delayed
// steps on a serial queue. Tests install a virtual timeline so that 12 s waits and 45 s
// keepalive timelines run without real waiting.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "base/Clock.h"
#include "base/Dispatch.h"

namespace quillon {

class SpeechTiming {
public:
    virtual ~SpeechTiming() = default;
    virtual MonoTime now() const = 0;
    // Blocks the calling thread for `duration`.
    virtual void sleepFor(Millis duration) = 0;
    // Waits on `cv` (with `lock` held on entry and exit) until `ready()` holds or `timeout`
    // passes; returns `ready()`.
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Millis timeout,
                         const std::function<bool()>& ready) = 0;
    // Runs `task` on a timer thread after `delay`, unless the handle is dropped first. The
    // task hops to its own queue itself, holding its owner weakly.
    virtual ScheduledTask after(Millis delay, Task task) = 0;

    // Real time: the steady clock and the queues' own timers.
    static std::shared_ptr<SpeechTiming> system();
};

// A counting semaphore whose waits are bounded in the timing's time.
class TimedSemaphore {
public:
    void signal();
    // True when a signal was taken within `timeout`.
    bool wait(SpeechTiming& timing, Millis timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long count_ = 0;
};

// Counts operations in flight (sends handed to the connection) and waits for them to end.
class PendingGroup {
public:
    void enter();
    void leave();
    // True when no operation was in flight within `timeout`.
    bool waitIdle(SpeechTiming& timing, Millis timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long count_ = 0;
};

}  // namespace quillon
