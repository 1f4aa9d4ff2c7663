#pragma once
// Holder of one process-wide port instance. Ports are installed before any thread uses
// them and replaced only by tests, so readers take a shared_ptr copy under a mutex.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace quillon::platform {

template <typename T>
class PortSlot {
public:
    explicit PortSlot(const char* name) : name_(name) {}
    T& get() {
        std::lock_guard lock(mutex_);
        if (!instance_) {
            std::fprintf(stderr, "quillon: port %s used before it was installed\n", name_);
            std::abort();
        }
        return *instance_;
    }
    void set(std::shared_ptr<T> instance) {
        std::lock_guard lock(mutex_);
        // Keep replaced instances alive: references handed out earlier may still be in use.
        if (instance_) retired_.push_back(instance_);
        instance_ = std::move(instance);
    }
    bool has() {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(instance_);
    }

private:
    const char* name_;
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
    std::vector<std::shared_ptr<T>> retired_;
};

}  // namespace quillon::platform
