#pragma once
// Where a blocking caller waits for one HTTP outcome. Shared with the request's completion,
// which may still arrive after the caller gave up and left: it then fills a slot nobody reads.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/HttpTransport.h"

namespace quillon {

class HttpResultSlot : public std::enable_shared_from_this<HttpResultSlot> {
public:
    static std::shared_ptr<HttpResultSlot> make() { return std::make_shared<HttpResultSlot>(); }

    // The completion to hand to HttpTransport::start; it keeps the slot alive.
    platform::HttpTransport::Completion completion() {
        return [self = shared_from_this()](platform::HttpResult r) {
            std::lock_guard lock(self->mutex_);
            self->result_ = std::move(r);
            self->done_.notify_all();
        };
    }
    // The outcome, or nothing when `deadline` passed first.
    std::optional<platform::HttpResult> waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!done_.wait_until(lock, deadline, [&] { return result_.has_value(); })) return std::nullopt;
        return result_;
    }
    // The outcome, however long it takes (the request's own time-out ends it).
    platform::HttpResult wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return result_.has_value(); });
        return *result_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<platform::HttpResult> result_;
};

}  // namespace quillon
