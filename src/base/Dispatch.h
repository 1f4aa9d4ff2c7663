#pragma once
// Main-thread dispatch, serial queues, the global worker pool and timers.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <source_location>
#include <string>

#include "base/Clock.h"

namespace quillon {

using Task = std::function<void()>;

// Owns a task scheduled to run later. Dropping the handle, or cancel(), cancels the task;
// release() lets it run without an owner. Cancelling after it ran does nothing.
class [[nodiscard]] ScheduledTask {
public:
    ScheduledTask() = default;
    explicit ScheduledTask(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    ScheduledTask(ScheduledTask&& other) noexcept = default;
    ScheduledTask& operator=(ScheduledTask&& other) noexcept {
        if (this != &other) {
            cancel();
            cancelled_ = std::move(other.cancelled_);
        }
        return *this;
    }
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    ~ScheduledTask() { cancel(); }

    // Cancels the task (if it has not run yet) and lets go of it.
    void cancel() {
        if (cancelled_) cancelled_->store(true);
        cancelled_.reset();
    }
    // Lets go of the task without cancelling it: it runs when it falls due.
    void release() { cancelled_.reset(); }
    // True while this handle owns a task (which may have run already).
    explicit operator bool() const { return static_cast<bool>(cancelled_); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The main thread's queue. Sessions, UI and stores' published state live on it.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    // Runs `task` on the main thread after the tasks already posted.
    virtual void post(Task task) = 0;
    // Runs `task` on the main thread after `delay`, as long as the returned handle lives.
    virtual ScheduledTask postAfter(Millis delay, Task task) = 0;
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
    // For a worker whose answer may outlive the loop that asked (a quitting program, a finished
    // test): posts `task` to the installed queue and returns true, or drops it and returns false
    // when none is installed. Never races with the queue being uninstalled.
    static bool postIfInstalled(Task task);
};

// Aborts the process when not on the main thread, naming the caller. Active in every build.
void assertMainThread(std::source_location where = std::source_location::current());

// A main loop for tests and self-tests: a virtual clock, tasks run only when asked.
// The thread that constructs it is its main thread (rebind with adoptCurrentThread).
class ManualMainLoop final : public MainQueue {
public:
    ManualMainLoop();
    ~ManualMainLoop() override;
    void post(Task task) override;
    ScheduledTask postAfter(Millis delay, Task task) override;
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

// A named serial queue on its own thread. Immediate and delayed tasks run in one order: by
// due time, then by order of posting.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    // Runs the tasks that are due, drops the delayed ones, then joins. Destroyed by one of its
    // own tasks, it leaves that to its thread, which then ends (EndingThreads.h). Once the exit's
    // join has begun (ProcessExit.h), that thread runs nothing more, neither the rest of that
    // task nor the queued tasks: it waits where it is until the process is gone, or, if it is the
    // thread running the exit, goes on with the exit.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const;
    void async(Task task);
    // Runs `task` on the queue and waits for it; runs inline when already on this queue.
    void sync(const Task& task);
    // Runs `task` on the queue after `delay`, as long as the returned handle lives.
    ScheduledTask asyncAfter(Millis delay, Task task);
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
    // From now on idle workers wait for work instead of retiring: at exit, no worker thread
    // is ending while the process ends.
    static void keepWorkers();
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
