#pragma once
// An HTTP session: sends requests and hands back whole answers. Implementations keep
// their own connections, cookies (none) and trust store; signatures carry no library types.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Clock.h"

namespace quillon::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// False when a header's name or value holds CR, LF or NUL: written out, such text would end
// the header early and start one the caller never set. Transports refuse to send them.
bool headersAreSendable(const HttpHeaders& headers);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
    Millis timeout{60000};

    // The first value of header `name` (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
    // Replaces every value of header `name` with one value.
    void setHeader(const std::string& name, const std::string& value);
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

// Why a request ended without an answer. The values follow the URL-loading error codes the
// callers were designed around, so retry tables can name them.
enum class HttpError {
    none = 0,
    unknown = -1,
    cancelled = -999,
    badUrl = -1000,
    timedOut = -1001,
    unsupportedUrl = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    notConnectedToInternet = -1009,
    responseTooLarge = -1103,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
};

struct HttpResult {
    HttpError error = HttpError::none;  // none when the request got an answer
    std::optional<HttpResponse> response;
};

// One running request.
class HttpTask {
public:
    virtual ~HttpTask() = default;
    // Ends the request early; its completion then reports `cancelled` (unless it already ran).
    virtual void cancel() = 0;
};

class HttpTransport {
public:
    using Completion = std::function<void(HttpResult)>;
    virtual ~HttpTransport() = default;
    // Starts `request` and returns at once; `completion` runs exactly once on a thread of the
    // transport, also when the request fails to start.
    virtual std::shared_ptr<HttpTask> start(HttpRequest request, Completion completion) = 0;
};

// The session every backend request shares: no proxy, no redirects, verified TLS.
// Aborts when none was installed.
HttpTransport& backendHttpTransport();
void setBackendHttpTransport(std::shared_ptr<HttpTransport> instance);
bool hasBackendHttpTransport();

// The general session for user-configured services (chat completions).
HttpTransport& defaultHttpTransport();
void setDefaultHttpTransport(std::shared_ptr<HttpTransport> instance);
bool hasDefaultHttpTransport();

}  // namespace quillon::platform
