#pragma once
// Named notifications with user info, delivered synchronously on the posting thread.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quillon {

struct Notification {
    std::string name;
    std::map<std::string, std::any> userInfo;

    // The user-info value under `key` when it holds a T.
    template <typename T>
    std::optional<T> value(const std::string& key) const {
        auto it = userInfo.find(key);
        if (it == userInfo.end()) return std::nullopt;
        if (const T* v = std::any_cast<T>(&it->second)) return *v;
        return std::nullopt;
    }
};

class NotificationCenter;

// Removes its observer when destroyed or reset.
class ObserverToken {
public:
    ObserverToken() = default;
    ObserverToken(std::weak_ptr<NotificationCenter*> center, std::uint64_t id) : center_(std::move(center)), id_(id) {}
    ~ObserverToken() { reset(); }
    ObserverToken(ObserverToken&& o) noexcept { *this = std::move(o); }
    ObserverToken& operator=(ObserverToken&& o) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    void reset();

private:
    std::weak_ptr<NotificationCenter*> center_;
    std::uint64_t id_ = 0;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();

    // The process-wide default centre.
    static NotificationCenter& defaultCenter();

    // Calls `handler` for every later post of `name` until the token goes away.
    [[nodiscard]] ObserverToken addObserver(const std::string& name, Handler handler);
    // Delivers to the observers registered at the moment of posting, in registration order.
    void post(const std::string& name, std::map<std::string, std::any> userInfo = {});

private:
    friend class ObserverToken;
    void remove(std::uint64_t id);

    struct Entry {
        std::uint64_t id;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Entry> entries_;
    std::shared_ptr<NotificationCenter*> self_;
};

}  // namespace quillon
