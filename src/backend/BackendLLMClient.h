#pragma once
// The language-model transport over the backend's "/api/polish": the signed-in user's
// bearer token, a blocking wait with a hard limit, typed errors; plus the throttled
// prewarm and the health ping.
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/SharedInstance.h"
#include "backend/PolishTransport.h"

namespace quillon {

class BackendLLMClient final : public PolishTransport,
                               public SharedInstance<BackendLLMClient>,
                               public std::enable_shared_from_this<BackendLLMClient> {
public:
    // Where the bearer token comes from (any thread).
    using TokenSource = std::function<std::optional<std::string>()>;

    // Without a source the token is the shared AuthStore's.
    explicit BackendLLMClient(TokenSource tokens = {});

    static std::shared_ptr<BackendLLMClient> makeShared();

    // Never on the main thread (throws invalidRequest there). Blocks at most
    // max(timeout, 1) + 2 seconds. Throws BackendLLMClientError, SessionExpiredError or the
    // APIClientError of building the request.
    std::string send(const PolishTransportRequest& request, double timeoutSeconds) override;
    // One request in flight at most; none for 12 s after a success. Any thread; returns at once.
    void prewarm() override;
    // One GET "/health" whose outcome is ignored. Any thread; returns at once.
    void checkHealth();

    // The JSON body; throws invalidRequest for blank text or text that cannot be serialised.
    static std::string makeRequestBody(const PolishTransportRequest& request);
    // The error an unsuccessful answer stands for (SessionExpiredError or BackendLLMClientError);
    // `token` is the session token the request carried.
    static std::exception_ptr decodeError(const std::optional<std::string>& data, int statusCode,
                                          const std::optional<std::string>& token = std::nullopt);

private:
    std::optional<std::string> currentToken() const;
    void prewarmFinished(bool succeeded, std::int64_t startMillis);

    TokenSource tokens_;
    std::mutex prewarmLock_;
    bool prewarmInFlight_ = false;
    std::optional<std::int64_t> lastSuccessfulPrewarmAt_;  // monotonic milliseconds; nothing = never
};

}  // namespace quillon
