#pragma once
// The process-wide instances of the program (stores, ports): each is made on first use or
// installed at start-up, kept for the life of the process, and registered here so that a
// test fixture can drop all of them in one call.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quillon {

// Drops every shared instance, the latest registered first. Tests only.
void resetAllSharedInstances();

namespace detail {
void registerSharedReset(const void* slot, std::function<void()> reset);
void unregisterSharedReset(const void* slot);
}  // namespace detail

// Holds one process-wide instance of T. With a maker the instance is made on first use
// (a store loading its file); without one it must be installed first (a port) and using
// it earlier aborts.
template <typename T>
class SharedSlot {
public:
    using Make = std::shared_ptr<T> (*)();

    explicit SharedSlot(const char* name, Make make = nullptr) : name_(name), make_(make) {
        detail::registerSharedReset(this, [this] { reset(); });
    }
    ~SharedSlot() { detail::unregisterSharedReset(this); }
    SharedSlot(const SharedSlot&) = delete;
    SharedSlot& operator=(const SharedSlot&) = delete;

    std::shared_ptr<T> pointer() {
        std::lock_guard lock(mutex_);
        if (!instance_) {
            if (!make_) {
                std::fprintf(stderr, "quillon: %s used before it was installed\n", name_);
                std::abort();
            }
            instance_ = make_();
        }
        return instance_;
    }
    T& get() { return *pointer(); }
    bool has() {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(instance_);
    }
    // Installs `replacement` (or nothing: a store then loads its file again on next use).
    // Installed ports are kept alive after replacement, since references handed out
    // earlier may still be in use; a dropped store is released, and main-queue tasks aimed
    // at it hold it weakly, so they fall silent instead of writing stale state.
    void reset(std::shared_ptr<T> replacement = nullptr) {
        std::shared_ptr<T> old;
        {
            std::lock_guard lock(mutex_);
            old = std::move(instance_);
            instance_ = std::move(replacement);
            if (!make_ && old) retired_.push_back(old);
        }
    }

private:
    const char* name_;
    Make make_;
    std::mutex mutex_;
    std::shared_ptr<T> instance_;
    std::vector<std::shared_ptr<T>> retired_;
};

// Gives T its `shared()` instance. T provides `static std::shared_ptr<T> makeShared()`,
// which makes the instance on first use.
template <typename T>
class SharedInstance {
public:
    static T& shared() { return slot().get(); }
    static std::shared_ptr<T> sharedPtr() { return slot().pointer(); }
    // Tests: drops the instance (the next use makes it again) or installs `replacement`.
    static void resetSharedForTesting(std::shared_ptr<T> replacement = nullptr) {
        slot().reset(std::move(replacement));
    }

private:
    static SharedSlot<T>& slot() {
        static SharedSlot<T> s("shared instance", &T::makeShared);
        return s;
    }
};

}  // namespace quillon
