#pragma once
// Records the addresses the program asked to open.
#include <mutex>
#include <string>
#include <vector>

#include "platform/UrlOpener.h"

namespace quillon::platform::sim {

class SimUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return accept_;
    }

    // Control interface (tests only).
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    void setAccepts(bool accept) {
        std::lock_guard lock(mutex_);
        accept_ = accept;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    bool accept_ = true;
};

}  // namespace quillon::platform::sim
