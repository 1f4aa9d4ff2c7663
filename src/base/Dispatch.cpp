#include "base/Dispatch.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/EndingThreads.h"

namespace quillon {

namespace {

[[noreturn]] void fatal(const char* what, const char* where) {
    std::fprintf(stderr, "quillon: fatal: %s (%s)\n", what, where ? where : "?");
    std::fflush(stderr);
    std::abort();
}

std::atomic<MainQueue*> installedMainQueue{nullptr};
// Held shared by a worker while it posts through postIfInstalled, and exclusively while the
// queue is swapped: once a queue is uninstalled no such post can still be reaching into it.
std::shared_mutex installedMainQueueSwap;

// Runs `task` through `post` and blocks the caller until it has run. An
// exception the task throws is handed back to the caller instead of ending the
// other thread.
template <typename Post>
void postAndWait(const Task& task, Post&& post) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::exception_ptr error;
    };
    auto waiter = std::make_shared<Waiter>();
    post([waiter, &task] {
        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(waiter->mutex);
        waiter->error = error;
        waiter->done = true;
        waiter->cv.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    waiter->cv.wait(lock, [&] { return waiter->done; });
    if (waiter->error) std::rethrow_exception(waiter->error);
}

void nameCurrentThread(const std::string& name) {
    // The kernel keeps at most 15 characters plus the terminator.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// Delayed work ordered by due time, then by order of posting.
struct TimedKey {
    std::int64_t dueMillis;
    std::uint64_t sequence;
    bool operator<(const TimedKey& other) const {
        return dueMillis != other.dueMillis ? dueMillis < other.dueMillis : sequence < other.sequence;
    }
};

struct TimedTask {
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
    bool isCancelled() const { return cancelled && cancelled->load(); }
};

std::int64_t millisOf(MonoTime time) {
    return std::chrono::duration_cast<Millis>(time.time_since_epoch()).count();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// MainQueue

void MainQueue::sync(const Task& task) {
    if (isCurrent()) fatal("MainQueue::sync called on the main thread would wait for itself", "MainQueue::sync");
    postAndWait(task, [this](Task wrapped) { post(std::move(wrapped)); });
}

MainQueue& MainQueue::shared() {
    MainQueue* queue = installedMainQueue.load(std::memory_order_acquire);
    if (!queue) fatal("no main queue is installed", "MainQueue::shared");
    return *queue;
}

void MainQueue::setShared(MainQueue* queue) {
    std::unique_lock swap(installedMainQueueSwap);
    installedMainQueue.store(queue, std::memory_order_release);
}

bool MainQueue::postIfInstalled(Task task) {
    std::shared_lock swap(installedMainQueueSwap);
    MainQueue* queue = installedMainQueue.load(std::memory_order_acquire);
    if (!queue) return false;
    queue->post(std::move(task));
    return true;
}

bool MainQueue::hasShared() {
    return installedMainQueue.load(std::memory_order_acquire) != nullptr;
}

void assertMainThread(std::source_location where) {
    bool onMain;
    if (MainQueue* queue = installedMainQueue.load(std::memory_order_acquire)) {
        onMain = queue->isCurrent();
    } else {
        // Without an installed queue the process's first thread is the main thread.
        onMain = static_cast<pid_t>(syscall(SYS_gettid)) == getpid();
    }
    if (!onMain) {
        const std::string place =
            std::string(where.file_name()) + ":" + std::to_string(where.line()) + " " + where.function_name();
        fatal("not on the main thread", place.c_str());
    }
}

// ---------------------------------------------------------------------------------------
// ManualMainLoop

struct ManualMainLoop::Impl {
    ManualClock clock;
    std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};
    mutable std::mutex mutex;
    std::condition_variable posted;
    std::map<TimedKey, TimedTask> tasks;  // immediate posts are due "now" when posted
    std::uint64_t nextSequence = 0;

    ScheduledTask add(Millis delay, Task task) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex);
        TimedKey key{millisOf(clock.now()) + std::max<std::int64_t>(delay.count(), 0), nextSequence++};
        tasks.emplace(key, TimedTask{std::move(task), flag});
        // Notified under the lock: once a worker's last post has run, the main thread may
        // destroy the loop, and the worker must not touch it after unlocking.
        posted.notify_all();
        return ScheduledTask(flag);
    }

    // Removes the first task that is due at or before `limit`; cancelled ones are
    // moved to `discarded` so their captures are destroyed outside the lock.
    bool takeDue(std::int64_t limit, TimedTask& out, std::vector<TimedTask>& discarded) {
        while (!tasks.empty()) {
            auto it = tasks.begin();
            if (it->first.dueMillis > limit) return false;
            TimedTask entry = std::move(it->second);
            tasks.erase(it);
            if (entry.isCancelled()) {
                discarded.push_back(std::move(entry));
                continue;
            }
            out = std::move(entry);
            return true;
        }
        return false;
    }

    bool hasDueLocked() const {
        const std::int64_t now = millisOf(clock.now());
        for (const auto& [key, entry] : tasks) {
            if (key.dueMillis > now) return false;
            if (!entry.isCancelled()) return true;
        }
        return false;
    }

    // The earliest due time of a live task, if any.
    bool nextDueLocked(std::int64_t& due) const {
        for (const auto& [key, entry] : tasks) {
            if (!entry.isCancelled()) {
                due = key.dueMillis;
                return true;
            }
        }
        return false;
    }

    void requireMainThread(const char* where) const {
        if (mainThread.load() != std::this_thread::get_id()) fatal("ManualMainLoop driven off its main thread", where);
    }
};

ManualMainLoop::ManualMainLoop() : impl_(std::make_unique<Impl>()) {}

ManualMainLoop::~ManualMainLoop() {
    // Never leave a dangling process-wide queue behind.
    std::unique_lock swap(installedMainQueueSwap);
    MainQueue* self = this;
    installedMainQueue.compare_exchange_strong(self, nullptr);
}

void ManualMainLoop::post(Task task) {
    impl_->add(Millis{0}, std::move(task)).release();
}

ScheduledTask ManualMainLoop::postAfter(Millis delay, Task task) {
    return impl_->add(delay, std::move(task));
}

bool ManualMainLoop::isCurrent() const {
    return impl_->mainThread.load() == std::this_thread::get_id();
}

const Clock& ManualMainLoop::clock() const {
    return impl_->clock;
}

ManualClock& ManualMainLoop::manualClock() {
    return impl_->clock;
}

void ManualMainLoop::adoptCurrentThread() {
    impl_->mainThread.store(std::this_thread::get_id());
}

std::size_t ManualMainLoop::runUntilIdle() {
    impl_->requireMainThread("ManualMainLoop::runUntilIdle");
    std::size_t ran = 0;
    for (;;) {
        TimedTask next;
        std::vector<TimedTask> discarded;
        bool found;
        {
            std::lock_guard lock(impl_->mutex);
            found = impl_->takeDue(millisOf(impl_->clock.now()), next, discarded);
        }
        discarded.clear();
        if (!found) return ran;
        next.task();
        ++ran;
    }
}

void ManualMainLoop::advance(Millis delta) {
    impl_->requireMainThread("ManualMainLoop::advance");
    const std::int64_t target = millisOf(impl_->clock.now()) + std::max<std::int64_t>(delta.count(), 0);
    for (;;) {
        runUntilIdle();
        std::int64_t due = 0;
        std::int64_t step = 0;
        bool more;
        {
            std::lock_guard lock(impl_->mutex);
            const std::int64_t now = millisOf(impl_->clock.now());
            more = impl_->nextDueLocked(due) && due <= target;
            step = (more ? due : target) - now;
        }
        if (step > 0) impl_->clock.advance(Millis{step});
        if (!more) {
            runUntilIdle();
            return;
        }
    }
}

bool ManualMainLoop::runUntil(const std::function<bool()>& done, Millis timeout) {
    impl_->requireMainThread("ManualMainLoop::runUntil");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Workers may change what `done` reads without posting, so look again now and then.
    constexpr Millis recheck{10};
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        const auto realNow = std::chrono::steady_clock::now();
        if (realNow >= deadline) return false;
        std::unique_lock lock(impl_->mutex);
        impl_->posted.wait_until(lock, std::min(deadline, realNow + recheck), [&] { return impl_->hasDueLocked(); });
    }
}

std::size_t ManualMainLoop::pendingCount() const {
    std::lock_guard lock(impl_->mutex);
    std::size_t count = 0;
    for (const auto& [key, entry] : impl_->tasks) {
        if (!entry.isCancelled()) ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// SerialQueue

namespace {

struct SerialState {
    std::string name;
    std::atomic<std::thread::id> threadId{};
    std::mutex mutex;
    std::condition_variable wake;
    // Immediate tasks are due "now" when posted, so one map keeps the queue's order.
    std::map<TimedKey, TimedTask> tasks;
    std::uint64_t nextSequence = 0;
    bool stopping = false;
    // Set when the thread has left run(): a queue destroyed by its own task has its thread
    // joined by EndingThreads after that.
    std::atomic<bool> finished{false};

    static std::int64_t steadyMillis() { return millisOf(std::chrono::steady_clock::now()); }

    std::shared_ptr<std::atomic<bool>> add(Millis delay, Task task) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard lock(mutex);
            TimedKey key{steadyMillis() + std::max<std::int64_t>(delay.count(), 0), nextSequence++};
            tasks.emplace(key, TimedTask{std::move(task), flag});
        }
        wake.notify_all();
        return flag;
    }

    // The queue's thread. It shares the state so a queue destroyed by one of its
    // own tasks can finish its work after the queue is gone. Stopping runs what is due and
    // drops what is still delayed.
    static void run(const std::shared_ptr<SerialState>& self) {
        nameCurrentThread(self->name);
        std::unique_lock lock(self->mutex);
        for (;;) {
            Task task;
            std::vector<TimedTask> discarded;
            const std::int64_t now = steadyMillis();
            while (!task && !self->tasks.empty()) {
                auto first = self->tasks.begin();
                if (first->first.dueMillis > now && !self->stopping) break;
                TimedTask entry = std::move(first->second);
                const bool due = first->first.dueMillis <= now;
                self->tasks.erase(first);
                if (entry.isCancelled() || !due) {
                    discarded.push_back(std::move(entry));
                } else {
                    task = std::move(entry.task);
                }
            }
            if (task || !discarded.empty()) {
                lock.unlock();
                discarded.clear();
                if (task) task();
                task = nullptr;
                lock.lock();
                continue;
            }
            if (self->stopping) return;
            if (self->tasks.empty()) {
                self->wake.wait(lock);
            } else {
                self->wake.wait_until(lock, MonoTime{} + Millis{self->tasks.begin()->first.dueMillis});
            }
        }
    }
};

}  // namespace

struct SerialQueue::Impl {
    std::shared_ptr<SerialState> state = std::make_shared<SerialState>();
    std::thread thread;
};

SerialQueue::SerialQueue(std::string name) : impl_(std::make_unique<Impl>()) {
    impl_->state->name = std::move(name);
    // Known before the first task can ask isCurrent().
    impl_->thread = std::thread([state = impl_->state] {
        SerialState::run(state);
        state->finished.store(true);
    });
    impl_->state->threadId.store(impl_->thread.get_id());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(impl_->state->mutex);
        impl_->state->stopping = true;
    }
    impl_->state->wake.notify_all();
    if (isCurrent()) {
        // Destroyed by one of its own tasks: joining would wait for ourselves. Someone joins
        // the thread once it has finished, never letting it end while the process exits.
        const std::shared_ptr<SerialState>& state = impl_->state;
        EndingThreads::adopt(std::move(impl_->thread),
                             std::shared_ptr<const std::atomic<bool>>(state, &state->finished));
    } else {
        impl_->thread.join();
    }
}

const std::string& SerialQueue::name() const {
    return impl_->state->name;
}

void SerialQueue::async(Task task) {
    // The task may destroy this queue before we return, so keep the state ourselves.
    const std::shared_ptr<SerialState> state = impl_->state;
    state->add(Millis{0}, std::move(task));
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    postAndWait(task, [this](Task wrapped) { async(std::move(wrapped)); });
}

ScheduledTask SerialQueue::asyncAfter(Millis delay, Task task) {
    const std::shared_ptr<SerialState> state = impl_->state;
    return ScheduledTask(state->add(delay, std::move(task)));
}

bool SerialQueue::isCurrent() const {
    return impl_->state->threadId.load() == std::this_thread::get_id();
}

// ---------------------------------------------------------------------------------------
// GlobalQueue

namespace {

// Invariant: there are never more queued tasks than workers free to take them,
// so a task never waits behind blocked ones.
class WorkerPool {
public:
    void async(Task task) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(task));
        if (queue_.size() > threads_ - busy_) {
            try {
                auto finished = std::make_shared<std::atomic<bool>>(false);
                std::thread thread([this, finished] {
                    work();
                    finished->store(true);
                });
                // Under the lock: the worker looks itself up only once it holds the lock.
                const std::thread::id id = thread.get_id();
                workers_.emplace(id, Worker{std::move(thread), std::move(finished)});
                ++threads_;
            } catch (const std::system_error& error) {
                // The task stays queued for the next worker that frees up.
                std::fprintf(stderr, "quillon: cannot start a worker thread: %s\n", error.what());
            }
        }
        lock.unlock();
        wake_.notify_one();
    }

    std::size_t threadCount() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

    void keepWorkers() {
        std::lock_guard lock(mutex_);
        keepWorkers_ = true;
    }

private:
    static constexpr auto idleLifetime = std::chrono::seconds{5};

    struct Worker {
        std::thread thread;
        std::shared_ptr<const std::atomic<bool>> finished;
    };

    void work() {
        nameCurrentThread("quillon.global");
        std::unique_lock lock(mutex_);
        for (;;) {
            const auto hasWork = [&] { return !queue_.empty(); };
            if (keepWorkers_) {
                wake_.wait(lock, hasWork);
            } else if (!wake_.wait_for(lock, idleLifetime, hasWork) && !keepWorkers_) {
                retire();
                return;
            }
            if (queue_.empty()) continue;
            Task task = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            --busy_;
        }
    }

    // Under the lock, so that once keepWorkers() has returned no worker is still leaving.
    void retire() {
        --threads_;
        auto self = workers_.extract(std::this_thread::get_id());
        if (!self.empty()) EndingThreads::adopt(std::move(self.mapped().thread), std::move(self.mapped().finished));
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::map<std::thread::id, Worker> workers_;
    std::size_t threads_ = 0;
    std::size_t busy_ = 0;
    // Set when the process is about to exit: idle workers wait for work instead of retiring.
    bool keepWorkers_ = false;
};

WorkerPool& workerPool() {
    // Never destroyed: detached workers may still be waiting on it during exit.
    static WorkerPool* pool = new WorkerPool;
    return *pool;
}

}  // namespace

void GlobalQueue::async(Task task) {
    workerPool().async(std::move(task));
}

std::size_t GlobalQueue::threadCount() {
    return workerPool().threadCount();
}

void GlobalQueue::keepWorkers() {
    workerPool().keepWorkers();
}

// ---------------------------------------------------------------------------------------
// RepeatingTimer

struct RepeatingTimer::State {
    MainQueue& queue;
    Millis interval;
    Task tick;
    std::atomic<bool> running{false};
    ScheduledTask pending;

    State(MainQueue& q, Millis i, Task t) : queue(q), interval(i), tick(std::move(t)) {}

    static void schedule(const std::shared_ptr<State>& state) {
        std::weak_ptr<State> weak = state;
        state->pending = state->queue.postAfter(state->interval, [weak] {
            // The owner may have stopped or destroyed the timer since this was
            // posted; the local reference keeps the state alive even if the tick
            // destroys the timer.
            std::shared_ptr<State> self = weak.lock();
            if (!self || !self->running.load()) return;
            schedule(self);
            self->tick();
        });
    }
};

RepeatingTimer::RepeatingTimer(MainQueue& queue, Millis interval, Task tick)
    : state_(std::make_shared<State>(queue, interval, std::move(tick))) {}

RepeatingTimer::~RepeatingTimer() {
    stop();
}

void RepeatingTimer::start() {
    if (state_->running.exchange(true)) return;
    State::schedule(state_);
}

void RepeatingTimer::stop() {
    state_->running.store(false);
    state_->pending.cancel();
}

bool RepeatingTimer::isRunning() const {
    return state_->running.load();
}

}  // namespace quillon
