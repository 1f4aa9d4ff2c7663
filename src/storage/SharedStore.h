#pragma once
// The process-wide instance of a store: made on first use (which loads its file), shared
// across threads, and replaceable by tests.
#include <memory>
#include <mutex>

namespace quillon {

template <typename T>
class SharedStore {
public:
    // The instance, made by `make` on first use.
    template <typename Make>
    std::shared_ptr<T> get(Make&& make) {
        std::lock_guard lock(mutex_);
        if (!instance_) instance_ = make();
        return instance_;
    }
    // Tests: drops the instance (the next use loads the file again) or installs
    // `replacement`. Main-queue tasks aimed at a dropped instance hold it weakly and so
    // fall silent instead of writing stale state.
    void reset(std::shared_ptr<T> replacement = nullptr) {
        std::shared_ptr<T> old;
        {
            std::lock_guard lock(mutex_);
            old = std::move(instance_);
            instance_ = std::move(replacement);
        }
    }

private:
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
};

}  // namespace quillon
