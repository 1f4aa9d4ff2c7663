#include "base/EndingThreads.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace quillon {

namespace {

struct Ending {
    std::thread thread;
    std::shared_ptr<const std::atomic<bool>> finished;
};

struct Registry {
    std::mutex mutex;
    std::vector<Ending> threads;
    // Threads taken off the list and being joined outside the lock: a join of everything waits
    // for those too, or the exit could overtake a join that has begun.
    std::size_t beingJoined = 0;
    std::condition_variable joined;
    // Set when the exit's join begins: nothing joins a thread handed over after that.
    bool closed = false;
    // The thread that ran the exit's join last: the one running the exit.
    std::thread::id exiting;
    // Threads that handed themselves over since. They wait here, never notified, until the
    // process is gone: returning, each would end unjoined beside the exit's clean-up.
    std::vector<std::thread> kept;
    std::condition_variable never;

    // Under the lock: removes the entries `take` selects. They are joined outside the lock, so
    // a thread that is still handing itself over never waits for one being joined.
    template <typename Take>
    std::vector<Ending> takeIf(Take take) {
        std::vector<Ending> taken;
        for (auto it = threads.begin(); it != threads.end();) {
            if (take(*it)) {
                taken.push_back(std::move(*it));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }
};

Registry& registry() {
    // Never destroyed: a thread may hand itself over while the process exits.
    static Registry* const instance = new Registry;
    return *instance;
}

// Joins `ending` outside the lock, counted as being joined meanwhile so that a join of
// everything waits for them too.
void joinCounted(Registry& r, std::unique_lock<std::mutex>& lock, std::vector<Ending> ending) {
    if (ending.empty()) return;
    r.beingJoined += ending.size();
    lock.unlock();
    for (auto& e : ending) e.thread.join();
    lock.lock();
    r.beingJoined -= ending.size();
    r.joined.notify_all();
}

void joinEverything(Registry& r, std::unique_lock<std::mutex>& lock) {
    const auto self = std::this_thread::get_id();
    for (;;) {
        auto others = r.takeIf([self](const Ending& e) { return e.thread.get_id() != self; });
        if (!others.empty()) {
            joinCounted(r, lock, std::move(others));
        } else if (r.beingJoined > 0) {
            r.joined.wait(lock);
        } else {
            return;
        }
    }
}

// After the exit's join has begun. A thread handing itself over stays here for good; the wait
// releases our lock, so the rest of the exit never waits for it. The thread running the exit
// goes on with it instead: the process ends before that thread could return, and waiting here
// it would keep the process from ending at all.
void keepOrJoin(Registry& r, std::unique_lock<std::mutex>& lock, std::thread thread) {
    const auto self = std::this_thread::get_id();
    if (thread.get_id() == self) {
        r.kept.push_back(std::move(thread));
        if (self == r.exiting) return;
        for (;;) r.never.wait(lock);
    }
    std::vector<Ending> other;
    other.push_back({std::move(thread), nullptr});
    joinCounted(r, lock, std::move(other));
}

}  // namespace

void EndingThreads::adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> finished) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    if (r.closed) return keepOrJoin(r, lock, std::move(thread));
    auto done = r.takeIf([](const Ending& e) { return e.finished->load(); });
    r.threads.push_back({std::move(thread), std::move(finished)});
    // Their work is done: each join waits only for the thread to return.
    joinCounted(r, lock, std::move(done));
}

void EndingThreads::joinAll() {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    joinEverything(r, lock);
}

void EndingThreads::joinAllAndClose() {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.closed = true;
    r.exiting = std::this_thread::get_id();
    joinEverything(r, lock);
}

std::size_t EndingThreads::count() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.threads.size() + r.kept.size();
}

}  // namespace quillon
