#include "base/EndingThreads.h"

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

    // Removes the entries `take` selects; they are joined outside the lock, so a thread
    // that is still handing itself over never waits for one being joined.
    template <typename Take>
    std::vector<Ending> takeIf(Take take) {
        std::vector<Ending> taken;
        std::lock_guard lock(mutex);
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
    auto done = registry().takeIf([](const Ending& e) { return e.finished->load(); });
    {
        std::lock_guard lock(registry().mutex);
        registry().threads.push_back({std::move(thread), std::move(finished)});
    }
    // Their work is done: each join waits only for the thread to return.
    joinEach(done);
}

void EndingThreads::joinAll() {
    const auto self = std::this_thread::get_id();
    for (;;) {
        auto all = registry().takeIf([self](const Ending& e) { return e.thread.get_id() != self; });
        if (all.empty()) return;
        joinEach(all);
    }
}

std::size_t EndingThreads::count() {
    std::lock_guard lock(registry().mutex);
    return registry().threads.size();
}

}  // namespace quillon
