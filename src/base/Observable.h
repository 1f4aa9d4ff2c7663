#pragma once
// A published value: readers take the current value, subscribers hear every change.
// Used on the main thread; the subscriber list itself is safe to change from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace quillon {

// Ends its subscription when destroyed or reset.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    ~Subscription() { reset(); }
    Subscription(Subscription&& o) noexcept : cancel_(std::move(o.cancel_)) { o.cancel_ = nullptr; }
    Subscription& operator=(Subscription&& o) noexcept {
        if (this != &o) {
            reset();
            cancel_ = std::move(o.cancel_);
            o.cancel_ = nullptr;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    void reset() {
        if (cancel_) {
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }

private:
    std::function<void()> cancel_;
};

// A value that only its owner changes; everyone else reads it and subscribes.
template <typename T, typename Owner>
class Published {
    friend Owner;

public:
    using Handler = std::function<void(const T&)>;

    Published() : hub_(std::make_shared<Hub>()) {}
    explicit Published(T initial) : value_(std::move(initial)), hub_(std::make_shared<Hub>()) {}

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // `handler` hears every later change (not the current value).
    [[nodiscard]] Subscription subscribe(Handler handler) {
        auto hub = hub_;
        const auto id = hub->add(std::make_shared<Handler>(std::move(handler)));
        std::weak_ptr<Hub> weak = hub;
        return Subscription([weak, id] {
            if (auto h = weak.lock()) h->remove(id);
        });
    }

private:
    // Replaces the value and tells every subscriber.
    void set(T value) {
        value_ = std::move(value);
        for (const auto& h : hub_->snapshot()) (*h)(value_);
    }
    // set() that hands back the replaced value, for an owner that disposes of it elsewhere.
    T exchange(T value) {
        T old = std::move(value_);
        set(std::move(value));
        return old;
    }

    struct Hub {
        std::mutex mutex;
        std::uint64_t next = 1;
        std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
        std::uint64_t add(std::shared_ptr<Handler> h) {
            std::lock_guard lock(mutex);
            handlers.emplace(next, std::move(h));
            return next++;
        }
        void remove(std::uint64_t id) {
            std::lock_guard lock(mutex);
            handlers.erase(id);
        }
        std::vector<std::shared_ptr<Handler>> snapshot() {
            std::lock_guard lock(mutex);
            std::vector<std::shared_ptr<Handler>> out;
            for (auto& [id, h] : handlers) out.push_back(h);
            return out;
        }
    };
    T value_{};
    std::shared_ptr<Hub> hub_;
};

}  // namespace quillon
