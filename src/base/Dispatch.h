#pragma once
// Main-thread dispatch, serial queues, the global worker pool and timers.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/Clock.h"

namespace quillon {

using Task = std::function<void()>;

// A scheduled task that can still be cancelled. Cancelling after it ran does nothing.
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool isCancelled() const { return flag_ && flag_->load(); }
    explicit operator bool() const { return static_cast<bool>(flag_); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// The main thread's queue. Sessions, UI and stores' published state live on it.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    // Runs `task` on the main thread after the tasks already posted.
    virtual void post(Task task) = 0;
    // Runs `task` on the main thread after `delay`; the handle cancels it.
    virtual Cancellable postAfter(Millis delay, Task task) = 0;
    // True on the main thread.
    virtual bool isCurrent() const = 0;
    // Runs `task` on the main thread and waits for it. Aborts when called on the main thread.
    void sync(const Task& task);
    // The clock the queue measures delays with.
    virtual const Clock& clock() const = 0;

    // The process-wide main queue (installed by the GUI shell or a test).
    static MainQueue& shared();
    static void setShared(MainQueue* queue);
    static bool hasShared();
};

// Aborts the process when not on the main thread. Active in every build.
void assertMainThread(const char* where);

// A main loop for tests and self-tests: a virtual clock, tasks run only when asked.
// The thread that constructs it is its main thread (rebind with adoptCurrentThread).
class ManualMainLoop final : public MainQueue {
public:
    ManualMainLoop();
    ~ManualMainLoop() override;
    void post(Task task) override;
    Cancellable postAfter(Millis delay, Task task) override;
    bool isCurrent() const override;
    const Clock& clock() const override;
    ManualClock& manualClock();

    // Makes the calling thread the loop's main thread.
    void adoptCurrentThread();
    // Runs every task that is due now (including ones they post); returns how many ran.
    std::size_t runUntilIdle();
    // Moves the virtual clock forward by `delta`, running delayed tasks at their due times.
    void advance(Millis delta);
    // Runs due tasks and waits for posts from worker threads until `done` holds or the
    // real-time `timeout` passes; the virtual clock does not move. Returns `done()`.
    bool runUntil(const std::function<bool()>& done, Millis timeout = Millis{5000});
    // Number of tasks waiting (due or delayed, not cancelled).
    std::size_t pendingCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A named serial queue on its own thread.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();  // finishes queued tasks, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const;
    void async(Task task);
    // Runs `task` on the queue and waits for it; runs inline when already on this queue.
    void sync(const Task& task);
    Cancellable asyncAfter(Millis delay, Task task);
    bool isCurrent() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The global worker pool for blocking work. It grows when all workers are busy, so a
// blocking task never starves the others; idle workers retire after a while.
class GlobalQueue {
public:
    static void async(Task task);
    // Threads currently alive in the pool (diagnostics and tests).
    static std::size_t threadCount();
};

// A repeating timer on a MainQueue. Stops on destruction or stop().
class RepeatingTimer {
public:
    RepeatingTimer(MainQueue& queue, Millis interval, Task tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;
    void start();  // first tick after one interval
    void stop();
    bool isRunning() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace quillon
