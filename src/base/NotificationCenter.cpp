/*
 * Hands named posts to the registered handlers on the calling thread. Entries sit in a map under
 * rising ids, so walking it gives registration order, and the mutex guards the map and the
 * counter. A token refers to its centre weakly, so resetting it after the centre is gone removes
 * nothing.
 */
#include "base/NotificationCenter.h"

#include <vector>

namespace quillon {

ObserverToken& ObserverToken::operator=(ObserverToken&& o) noexcept {
    if (this != &o) {
        reset();
        center_ = std::move(o.center_);
        id_ = o.id_;
        o.id_ = 0;
    }
    return *this;
}

void ObserverToken::reset() {
    if (id_ == 0) return;
    if (auto c = center_.lock()) (*c)->remove(id_);
    id_ = 0;
    center_.reset();
}

NotificationCenter::NotificationCenter() : self_(std::make_shared<NotificationCenter*>(this)) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives for the whole process
    return *center;
}

ObserverToken NotificationCenter::addObserver(const std::string& name, Handler handler) {
    std::lock_guard lock(mutex_);
    const auto id = nextId_++;
    entries_.emplace(id, Entry{id, name, std::make_shared<Handler>(std::move(handler))});
    return ObserverToken(self_, id);
}

void NotificationCenter::post(const std::string& name, std::map<std::string, std::any> userInfo) {
    std::vector<std::shared_ptr<Handler>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, e] : entries_)
            if (e.name == name) targets.push_back(e.handler);
    }
    // The lock is released by now, so a handler may itself add or remove observers. One removed
    // meanwhile can still be called, as `targets` keeps it alive.
    const Notification n{name, std::move(userInfo)};
    for (const auto& h : targets) (*h)(n);
}

void NotificationCenter::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

}  // namespace quillon
