#pragma once
// The client of the product's own backend: the shared HTTP session, the base-URL rule, the
// request builders, the error envelope and the sign-in, session and catalogue calls.
// Stateless: every operation depends only on its arguments, the bundle information and
// the shared session.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "backend/APIClientError.h"
#include "backend/Url.h"
#include "platform/HttpTransport.h"
#include "termmemory/PublishedIndustryCatalog.h"

namespace quillon {

enum class AppleWebLoginState { pending, complete, failed, expired };
// "pending", "complete", "failed", "expired"; nothing for any other text.
std::optional<AppleWebLoginState> appleWebLoginStateFromString(std::string_view raw);

struct AppleWebLoginStartResponse {
    std::string flowToken;
    Url authorizationURL;  // passed the authorization-URL rule
    std::string expiresAt;
    std::int64_t pollAfterMilliseconds = 1000;  // 500 ... 3000
};

struct AppleWebLoginStatusResponse {
    AppleWebLoginState status = AppleWebLoginState::pending;
    std::optional<std::string> expiresAt;
};

class APIClient {
public:
    template <typename T>
    using Completion = std::function<void(APIResult<T>)>;

    // The backend host of this build (lower case) and the host of Apple's web sign-in.
    static std::string_view backendHost();
    static std::string_view appleSignInHost();

    // The bundle's "QuillonBackendBaseURL", read on every call; throws
    // invalidBackendConfiguration when it is missing, unusable or not allowed.
    static Url configuredBaseURL();
    // Trims white space and line breaks, then parses; nothing for empty or unparseable text.
    static std::optional<Url> trimmedURL(std::string_view text);
    // https, the build's host, no port, empty or "/" path, no user, password, query or fragment.
    static bool isAllowedBackendURL(const Url& url);
    // https on Apple's sign-in host, path "/auth/authorize", no port, user, password or fragment.
    static bool isTrustedAppleAuthorizationURL(const Url& url);
    // The base URL with the path's pieces appended as escaped path components.
    static Url endpointURL(std::string_view path);

    // True when the token, trimmed, holds a control character (C0, DEL or C1). A token travels
    // in a header line, where a line break would start a header of the sender's choosing, so
    // such a token is refused where it comes in.
    static bool tokenHasControlCharacter(std::string_view token);

    // GET with a 60 s time-out and "Authorization: Bearer <trimmed token>"; throws
    // unauthorized for a blank token (before the base URL is read), else what endpointURL throws.
    static platform::HttpRequest authorizedRequest(std::string_view path, std::string_view token);
    // POST "/api/polish/prewarm", 8 s, JSON content type, body "{}".
    static platform::HttpRequest polishPrewarmRequest(std::string_view token);
    // A wss request with a 12 s time-out and the bearer header; no method or body of its own.
    static platform::HttpRequest webSocketRequest(std::string_view path, std::string_view token);
    // The error an answer with `statusCode` and optional body stands for.
    static APIClientError mapBackendError(const std::optional<std::string>& data, int statusCode);

    // The one session all backend traffic shares.
    static platform::HttpTransport& sharedSession();

    // The asynchronous calls. Each returns at once; `completion` runs exactly once, on the main queue.
    static void startAppleWebLogin(std::string_view inviteCode, Completion<AppleWebLoginStartResponse> completion);
    static void fetchAppleWebLoginStatus(const std::string& flowToken,
                                         Completion<AppleWebLoginStatusResponse> completion);
    // Success carries the session's expiry when the backend sent one.
    static void validateSession(std::string_view token, Completion<std::optional<std::string>> completion);
    static void logout(std::string_view token, Completion<std::monostate> completion = nullptr);
    static void fetchHotwordCatalog(std::string_view token, Completion<PublishedIndustryCatalog> completion);
};

}  // namespace quillon
