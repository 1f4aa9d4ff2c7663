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
    // Threads that adopt() took off the list and is joining: joinAll() waits for those too, or
    // the exit could overtake a join that has begun.
    std::size_t beingJoined = 0;
    std::condition_variable joined;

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

void joinEach(std::vector<Ending>& ending) {
    for (auto& e : ending) e.thread.join();
}

}  // namespace

void EndingThreads::adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> finished) {
    Registry& r = registry();
    std::vector<Ending> done;
    {
        std::lock_guard lock(r.mutex);
        done = r.takeIf([](const Ending& e) { return e.finished->load(); });
        r.beingJoined += done.size();
        r.threads.push_back({std::move(thread), std::move(finished)});
    }
    if (done.empty()) return;
    // Their work is done: each join waits only for the thread to return.
    joinEach(done);
    {
        std::lock_guard lock(r.mutex);
        r.beingJoined -= done.size();
    }
    r.joined.notify_all();
}

void EndingThreads::joinAll() {
    Registry& r = registry();
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(r.mutex);
    for (;;) {
        auto others = r.takeIf([self](const Ending& e) { return e.thread.get_id() != self; });
        if (!others.empty()) {
            lock.unlock();
            joinEach(others);
            lock.lock();
        } else if (r.beingJoined > 0) {
            r.joined.wait(lock);
        } else {
            return;
        }
    }
}

std::size_t EndingThreads::count() {
    std::lock_guard lock(registry().mutex);
    return registry().threads.size();
}

}  // namespace quillon
