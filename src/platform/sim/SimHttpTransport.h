#pragma once
// Scripted HTTP session for tests: answers queued per path, every request recorded, and
// requests without a scripted answer held until the test completes them.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HttpTransport.h"

namespace quillon::platform::sim {

class SimHttpTransport final : public HttpTransport {
public:
    // Completes at once (on the caller's thread) with the next scripted answer for the
    // request's path, or holds the request.
    std::shared_ptr<HttpTask> start(HttpRequest request, Completion completion) override;

    // Control interface (tests only).
    // Queues an answer for requests to `path` (the URL's path, e.g. "/api/auth/session").
    void script(const std::string& path, HttpResult result);
    static HttpResult answer(int status, std::string body = {});
    static HttpResult failure(HttpError error);
    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> requestsTo(const std::string& path) const;
    // Requests waiting for an answer.
    std::size_t heldCount() const;
    // Completes the oldest held request to `path`; false when there is none.
    bool completeHeld(const std::string& path, HttpResult result);

    // The path part of an absolute URL (no query or fragment).
    static std::string pathOf(const std::string& url);

private:
    struct Held {
        std::uint64_t id;
        std::string path;
        Completion completion;
    };
    class Task;
    void cancel(std::uint64_t id);
    // Removes the oldest held request that `matches` and gives its completion (null when none).
    Completion takeHeld(const std::function<bool(const Held&)>& matches);

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<HttpResult>> scripted_;
    std::vector<HttpRequest> requests_;
    std::deque<Held> held_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<SimHttpTransport*> self_ = std::make_shared<SimHttpTransport*>(this);
};

}  // namespace quillon::platform::sim
