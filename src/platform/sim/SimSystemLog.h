/*
 * Keeps written log lines in memory so a test can read them back in the order they came; one mutex
 * covers writers and readers, so they may be on different threads.
 */
#pragma once
// Records system-log lines for tests.
#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemLog.h"

namespace quillon::platform::sim {

class SimSystemLog final : public SystemLog {
public:
    void write(const std::string& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message);
    }

    // Control interface (tests only).
    std::vector<std::string> lines() const {
        // Returns a copy, so the caller can walk it while other threads go on writing.
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace quillon::platform::sim
