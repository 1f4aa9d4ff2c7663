/*
 * Answers requests from per-path queues and parks the rest. A request's path decides whether
 * start() finishes it at once or stores it in held_, from where either completeHeld() or a cancel
 * through the returned handle takes it out. One mutex guards the queues, the record and the held
 * list, and completions run only after it is released.
 */
#include "platform/sim/SimHttpTransport.h"

namespace quillon::platform::sim {

// Holds a weak reference to the transport's self_ cell, so cancelling after the transport is
// destroyed finds nothing to lock and does nothing.
class SimHttpTransport::Task final : public HttpTask {
public:
    Task(std::weak_ptr<SimHttpTransport*> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    void cancel() override {
        if (auto o = owner_.lock()) (*o)->cancel(id_);
    }

private:
    std::weak_ptr<SimHttpTransport*> owner_;
    std::uint64_t id_;
};

std::string SimHttpTransport::pathOf(const std::string& url) {
    const auto scheme = url.find("://");
    const auto start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (start == std::string::npos) return "/";
    const auto end = url.find_first_of("?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::shared_ptr<HttpTask> SimHttpTransport::start(HttpRequest request, Completion completion) {
    // Taken before the request is moved into the record below.
    const std::string path = pathOf(request.url);
    std::uint64_t id = 0;
    HttpResult result;
    bool answered = false;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        id = nextId_++;
        auto it = scripted_.find(path);
        // A queue whose answers are used up stays in the map, so finding the path is not enough.
        if (it != scripted_.end() && !it->second.empty()) {
            result = std::move(it->second.front());
            it->second.pop_front();
            answered = true;
        } else {
            held_.push_back({id, path, completion});
        }
    }
    // Outside the lock, because a completion may call back into this transport and the mutex is
    // not recursive.
    if (answered) completion(std::move(result));
    return std::make_shared<Task>(self_, id);
}

// Finding and removing happen under one lock, so a held completion goes to one caller only. It is
// returned instead of run here, which lets the caller invoke it with the mutex free.
HttpTransport::Completion SimHttpTransport::takeHeld(const std::function<bool(const Held&)>& matches) {
    std::lock_guard lock(mutex_);
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (!matches(*it)) continue;
        Completion done = std::move(it->completion);
        held_.erase(it);
        return done;
    }
    return nullptr;
}

void SimHttpTransport::cancel(std::uint64_t id) {
    // An id that was answered or already taken is no longer in held_, so a late or repeated cancel
    // has no effect.
    if (auto done = takeHeld([id](const Held& h) { return h.id == id; })) done(failure(HttpError::cancelled));
}

void SimHttpTransport::script(const std::string& path, HttpResult result) {
    std::lock_guard lock(mutex_);
    scripted_[path].push_back(std::move(result));
}

HttpResult SimHttpTransport::answer(int status, std::string body) {
    HttpResult r;
    r.response = HttpResponse{status, {}, std::move(body)};
    return r;
}

HttpResult SimHttpTransport::failure(HttpError error) {
    return HttpResult{error, std::nullopt};
}

std::vector<HttpRequest> SimHttpTransport::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<HttpRequest> SimHttpTransport::requestsTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<HttpRequest> out;
    for (const auto& r : requests_)
        if (pathOf(r.url) == path) out.push_back(r);
    return out;
}

std::size_t SimHttpTransport::heldCount() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

bool SimHttpTransport::completeHeld(const std::string& path, HttpResult result) {
    auto done = takeHeld([&path](const Held& h) { return h.path == path; });
    if (!done) return false;
    done(std::move(result));
    return true;
}

}  // namespace quillon::platform::sim
