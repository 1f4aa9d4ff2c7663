#pragma once
// A language-model transport a test scripts: one answer (or a failure), optionally held
// until released, and the requests it was sent.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "backend/PolishTransport.h"

namespace quillon::test {

class ScriptedTransport final : public PolishTransport {
public:
    std::string answer;
    bool fail = false;

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    std::vector<PolishTransportRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    std::string send(const PolishTransportRequest& request, double) override {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        ++waiting_;
        released_.wait(lock, [&] { return !held_; });
        --waiting_;
        if (fail) throw std::runtime_error("scripted failure");
        return answer;
    }
    void prewarm() override { ++prewarms_; }
    // Warm-ups asked for so far (from any thread).
    int prewarms() const { return prewarms_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::size_t waiting_ = 0;
    std::vector<PolishTransportRequest> requests_;
    std::atomic<int> prewarms_{0};
};

}  // namespace quillon::test
