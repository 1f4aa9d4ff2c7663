/*
 * Builds, sends and reads the calls to the product's backend. An operation passes a build function
 * and a read function to perform(), which sends the request over the shared session and posts the
 * result to the main queue. The builders get their address from endpointURL, which starts from the
 * checked base URL, so a refused configuration stops a call before anything is sent. The read
 * functions turn status and body into either a value or one APIClientError code. Apart from the
 * shared session nothing is kept between calls.
 */
#include "backend/APIClient.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "backend/BackendJson.h"
#include "base/Dispatch.h"
#include "base/Json.h"
#include "base/Text.h"
#include "platform/BundleInfo.h"
#include "storage/DataDirectory.h"

namespace quillon {

using platform::HttpRequest;
using platform::HttpResponse;
using platform::HttpResult;
using Code = APIClientError::Code;

#ifndef QUILLON_BACKEND_HOST
// A build may define its own host. It must be written in lower case, because isAllowedBackendURL
// lowercases the host of the URL under test and compares it with this text as it stands.
#define QUILLON_BACKEND_HOST "api.quillon.app"
#endif

namespace {

constexpr std::string_view kBaseUrlKey = "QuillonBackendBaseURL";

bool is2xx(int status) {
    return status >= 200 && status <= 299;
}

// Used for the two sign-in calls, which carry no Authorization header. Throws when the base URL is
// refused, so call it from inside perform's build step.
HttpRequest jsonPost(std::string_view path, Millis timeout, const Json& body) {
    HttpRequest r;
    r.url = APIClient::endpointURL(path).text();
    r.method = "POST";
    r.timeout = timeout;
    r.setHeader("Content-Type", "application/json");
    r.body = json::writeCompact(body);
    return r;
}

// Starts from authorizedRequest and then replaces its method and its 60 s time-out with those of
// the call.
HttpRequest bearerRequest(std::string_view path, std::string_view token, const char* method, Millis timeout) {
    HttpRequest r = APIClient::authorizedRequest(path, token);
    r.method = method;
    r.timeout = timeout;
    return r;
}

// Builds, sends and reads one call; exactly one result reaches `completion` on the main queue.
template <typename T, typename Build, typename Read>
void perform(Build build, Read read, APIClient::Completion<T> completion) {
    // Success and failure both go through this function, and it posts rather than calls. A
    // completion therefore never runs inside the call that started it, not even when the build
    // fails at once.
    const auto deliver = [completion](APIResult<T> result) {
        if (!completion) return;  // a fire-and-forget call: the answer is read and dropped
        MainQueue::shared().post([completion, result = std::move(result)] { completion(result); });
    };
    HttpRequest request;
    try {
        // The build runs right here, before perform returns, because endpointURL and
        // authorizedRequest report their refusals by throwing and this is where they are caught.
        request = build();
    } catch (const APIClientError&) {
        // Whatever stopped the build (base URL or token), nothing was sent.
        deliver(APIResult<T>(APIClientError(Code::invalidBackendConfiguration)));
        return;
    }
    auto task = APIClient::sharedSession().start(std::move(request), [read, deliver](HttpResult r) {
        // A transport error means the backend was not reached and gives serviceUnavailable. A call
        // that ended without an error but also without a response gives badResponse. Past both
        // checks the response can be dereferenced.
        if (r.error != platform::HttpError::none)
            return deliver(APIResult<T>(APIClientError(Code::serviceUnavailable)));
        if (!r.response) return deliver(APIResult<T>(APIClientError(Code::badResponse)));
        deliver(read(*r.response));
    });
    (void)task;  // runs to its end; nothing cancels these calls
}

// The failed result of a call, for the read functions' one-line returns.
template <typename R>
R failed(Code code) {
    return R(APIClientError(code));
}

// For the sign-in calls: 503 gives serviceUnavailable, while 400 gives appleLoginFailed. So does a
// 200 whose body was refused, since the status alone decides.
Code loginFailure(int status) {
    return status >= 500 ? Code::serviceUnavailable : Code::appleLoginFailed;
}

// A missing or non-integer member leaves the default of 1000 ms. Anything else is held to 500 ...
// 3000, so 100 becomes 500 and 60000 becomes 3000, and the server can neither make the client poll
// in a tight loop nor stall it.
std::int64_t clampedPollInterval(const Json& object) {
    std::int64_t value = 1000;
    if (const auto n = backend_json::integerMember(object, "poll_after_ms")) value = *n;
    return std::clamp<std::int64_t>(value, 500, 3000);
}

APIResult<AppleWebLoginStartResponse> readStart(const HttpResponse& response) {
    using R = APIResult<AppleWebLoginStartResponse>;
    const auto fail = [&] { return failed<R>(loginFailure(response.status)); };
    if (!is2xx(response.status) || response.body.empty()) return fail();
    const auto object = backend_json::parseObject(response.body);
    if (!object || !backend_json::isTrue(*object, "ok")) return fail();
    const auto flowToken = backend_json::stringMember(*object, "flow_token");
    // AuthStore later keeps this same flow token as the session token and sends it in a header, so
    // an empty one or one with control characters ends the sign-in here.
    if (!flowToken || flowToken->empty() || APIClient::tokenHasControlCharacter(*flowToken)) return fail();
    const auto urlText = backend_json::stringMember(*object, "authorization_url");
    const auto url = urlText ? Url::parse(*urlText) : std::nullopt;
    // This address is opened for the user to sign in on, so it has to pass the rule for Apple's
    // host and path before it leaves this function.
    if (!url || !APIClient::isTrustedAppleAuthorizationURL(*url)) return fail();
    const auto expiresAt = backend_json::stringMember(*object, "expires_at");
    // Only the presence of the text is required. AuthStore parses it and falls back to its own
    // time window when the format is unknown.
    if (!expiresAt) return fail();
    return AppleWebLoginStartResponse{*flowToken, *url, *expiresAt, clampedPollInterval(*object)};
}

APIResult<AppleWebLoginStatusResponse> readStatus(const HttpResponse& response) {
    using R = APIResult<AppleWebLoginStatusResponse>;
    const auto fail = [&] { return failed<R>(loginFailure(response.status)); };
    if (!is2xx(response.status) || response.body.empty()) return fail();
    const auto object = backend_json::parseObject(response.body);
    if (!object || !backend_json::isTrue(*object, "ok")) return fail();
    const auto raw = backend_json::stringMember(*object, "status");
    // An unknown status word gives no state and fails the call, which AuthStore counts as one
    // failed poll rather than as the end of the sign-in.
    const auto state = raw ? appleWebLoginStateFromString(*raw) : std::nullopt;
    if (!state) return fail();
    return AppleWebLoginStatusResponse{*state, backend_json::stringMember(*object, "expires_at")};
}

APIResult<std::optional<std::string>> readSession(const HttpResponse& response) {
    using R = APIResult<std::optional<std::string>>;
    // Checked before the body, because AuthStore signs the user out on unauthorized and on no
    // other error of this call.
    if (response.status == 401) return failed<R>(Code::unauthorized);
    if (is2xx(response.status) && !response.body.empty()) {
        const auto object = backend_json::parseObject(response.body);
        // A good answer without "expires_at" is still a success; it carries an empty optional, and
        // AuthStore then leaves the expiry it has.
        if (object && backend_json::isTrue(*object, "ok")) return R(backend_json::stringMember(*object, "expires_at"));
    }
    return failed<R>(response.status >= 500 ? Code::serviceUnavailable : Code::badResponse);
}

APIResult<std::monostate> readLogout(const HttpResponse& response) {
    using R = APIResult<std::monostate>;
    if (response.status == 401) return failed<R>(Code::unauthorized);
    // Any 2xx status is enough here; the body is not looked at.
    if (is2xx(response.status)) return R(std::monostate{});
    return failed<R>(Code::badResponse);
}

APIResult<PublishedIndustryCatalog> readCatalog(const HttpResponse& response) {
    using R = APIResult<PublishedIndustryCatalog>;
    if (is2xx(response.status) && !response.body.empty()) {
        // The catalogue's member names are single words, so snake_case and camelCase agree.
        const auto parsed = json::parse(response.body);
        if (!parsed) return failed<R>(Code::badResponse);
        try {
            return PublishedIndustryCatalog::fromJson(*parsed);
        } catch (const DecodeError&) {
            return failed<R>(Code::badResponse);
        }
    }
    // Reached for a status outside 2xx and for a 2xx with an empty body. In the second case there
    // is nothing to decode, so a 200 ends as badResponse through the status rules of
    // mapBackendError.
    std::optional<std::string> body;
    if (!response.body.empty()) body = response.body;
    return failed<R>(APIClient::mapBackendError(body, response.status).code());
}

}  // namespace

std::optional<AppleWebLoginState> appleWebLoginStateFromString(std::string_view raw) {
    if (raw == "pending") return AppleWebLoginState::pending;
    if (raw == "complete") return AppleWebLoginState::complete;
    if (raw == "failed") return AppleWebLoginState::failed;
    if (raw == "expired") return AppleWebLoginState::expired;
    return std::nullopt;
}

std::string_view APIClient::backendHost() {
    return QUILLON_BACKEND_HOST;
}

std::string_view APIClient::appleSignInHost() {
    return "appleid.apple.com";
}

Url APIClient::configuredBaseURL() {
    const auto value = platform::bundleInfo().string(std::string(kBaseUrlKey));
    if (value)
        if (auto url = trimmedURL(*value); url && isAllowedBackendURL(*url)) return *url;
    // One error covers a missing value, one that does not parse and one that breaks the host rule.
    throw APIClientError(Code::invalidBackendConfiguration);
}

std::optional<Url> APIClient::trimmedURL(std::string_view text) {
    const std::string trimmed = text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return Url::parse(trimmed);
}

// The path must be empty or "/" because endpointURL replaces the path instead of extending it; a
// base URL with a path of its own would lose it there.
bool APIClient::isAllowedBackendURL(const Url& url) {
    return text::lowercased(url.scheme) == "https" && url.host && text::lowercased(*url.host) == backendHost() &&
           !url.port && (url.path.empty() || url.path == "/") && !url.user && !url.password && !url.query &&
           !url.fragment;
}

bool APIClient::isTrustedAppleAuthorizationURL(const Url& url) {
    return text::lowercased(url.scheme) == "https" && url.host && text::lowercased(*url.host) == appleSignInHost() &&
           url.path == "/auth/authorize" && !url.port && !url.user && !url.password && !url.fragment;
}

// Splits the path at '/' and escapes each piece by itself, so the separators stay as they are.
// Empty pieces are dropped: "/api//hotwords/" becomes "/api/hotwords".
Url APIClient::endpointURL(std::string_view path) {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    Url url = configuredBaseURL();
    std::string joined;
    std::size_t start = 0;
    while (start <= path.size()) {
        // At the last piece find() returns npos, which min() turns into the path's size. The next
        // start is then size + 1, and that ends the loop.
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) {
            joined += '/';
            joined += Url::escapePathComponent(path.substr(start, end - start));
        }
        start = end + 1;
    }
    // When no piece is left, the base URL's own path stays: empty or "/".
    url.path = joined.empty() ? (url.path.empty() ? std::string() : std::string("/")) : joined;
    return url;
}

bool APIClient::tokenHasControlCharacter(std::string_view token) {
    // Trimmed the same way as in authorizedRequest, so a line break at the end of the text, which
    // would not be sent, does not count.
    const std::string trimmed = text::trim(token);
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const auto byte = static_cast<unsigned char>(trimmed[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080..U+009F are C2 80..C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < trimmed.size() && static_cast<unsigned char>(trimmed[i + 1]) <= 0x9F) return true;
    }
    return false;
}

HttpRequest APIClient::authorizedRequest(std::string_view path, std::string_view token) {
    const std::string trimmed = text::trim(token);
    // Through perform() this error reaches the completion as invalidBackendConfiguration, like
    // every failed build. A direct caller sees unauthorized.
    if (trimmed.empty()) throw APIClientError(Code::unauthorized);
    HttpRequest r;
    r.url = endpointURL(path).text();
    r.timeout = Millis{60000};
    r.setHeader("Authorization", "Bearer " + trimmed);
    return r;
}

HttpRequest APIClient::polishPrewarmRequest(std::string_view token) {
    HttpRequest r = authorizedRequest("/api/polish/prewarm", token);
    r.method = "POST";
    r.timeout = Millis{8000};
    r.setHeader("Content-Type", "application/json");
    r.body = "{}";
    return r;
}

HttpRequest APIClient::webSocketRequest(std::string_view path, std::string_view token) {
    const std::string trimmed = text::trim(token);
    if (trimmed.empty()) throw APIClientError(Code::unauthorized);
    Url url = endpointURL(path);
    // isAllowedBackendURL already refuses these parts; the check keeps the rule here even if the
    // base URL rule is widened.
    if (url.user || url.password || url.query || url.fragment) throw APIClientError(Code::badResponse);
    // The allowed base URL is https, so the wss branch is the one taken. The others matter only if
    // that rule changes.
    const std::string scheme = text::lowercased(url.scheme);
    if (scheme == "https" || scheme == "wss")
        url.scheme = "wss";
    else if (scheme == "http" || scheme == "ws")
        url.scheme = "ws";
    else
        throw APIClientError(Code::badResponse);
    // The scheme was changed after the URL had been parsed, so the new text is parsed once more
    // before it is used.
    const std::string rebuilt = url.text();
    if (!Url::parse(rebuilt)) throw APIClientError(Code::badResponse);
    HttpRequest r;
    r.method.clear();
    r.url = rebuilt;
    r.timeout = Millis{12000};
    r.setHeader("Authorization", "Bearer " + trimmed);
    return r;
}

// The code in the body outranks the status: a 403 with SESSION_EXPIRED gives unauthorized. Without
// such a code 401 gives unauthorized, 404 gives badResponse and 502 gives serviceUnavailable.
APIClientError APIClient::mapBackendError(const std::optional<std::string>& data, int statusCode) {
    if (data) {
        // The envelope decodes only when "error", if present, is an object with a string "code".
        if (const auto object = backend_json::parseObject(*data)) {
            const auto code = backend_json::envelopeCode(*object);
            if (code && (*code == "AUTH_REQUIRED" || *code == "SESSION_EXPIRED"))
                return APIClientError(Code::unauthorized);
        }
    }
    if (statusCode == 401) return APIClientError(Code::unauthorized);
    if (statusCode < 500) return APIClientError(Code::badResponse);
    return APIClientError(Code::serviceUnavailable);
}

platform::HttpTransport& APIClient::sharedSession() {
    return platform::backendHttpTransport();
}

void APIClient::startAppleWebLogin(std::string_view inviteCode, Completion<AppleWebLoginStartResponse> completion) {
    // The code is sent trimmed and in upper case, so " ab12 " goes out as "AB12".
    const std::string code = text::uppercased(text::trim(inviteCode));
    perform<AppleWebLoginStartResponse>(
        [code] {
            return jsonPost("/api/auth/apple/web/start", Millis{12000},
                            Json{{"device_id", deviceIdentifier()}, {"invite_code", code}});
        },
        readStart, std::move(completion));
}

void APIClient::fetchAppleWebLoginStatus(const std::string& flowToken,
                                         Completion<AppleWebLoginStatusResponse> completion) {
    perform<AppleWebLoginStatusResponse>(
        [flowToken] {
            // The flow token travels in the JSON body here, not as a bearer header.
            return jsonPost("/api/auth/apple/web/status", Millis{8000}, Json{{"flow_token", flowToken}});
        },
        readStatus, std::move(completion));
}

void APIClient::validateSession(std::string_view token, Completion<std::optional<std::string>> completion) {
    perform<std::optional<std::string>>(
        [t = std::string(token)] { return bearerRequest("/api/auth/session", t, "GET", Millis{8000}); }, readSession,
        std::move(completion));
}

void APIClient::logout(std::string_view token, Completion<std::monostate> completion) {
    // With the default null completion perform still sends the request and reads the answer, but
    // posts nothing.
    perform<std::monostate>(
        [t = std::string(token)] { return bearerRequest("/api/auth/logout", t, "POST", Millis{8000}); }, readLogout,
        std::move(completion));
}

void APIClient::fetchHotwordCatalog(std::string_view token, Completion<PublishedIndustryCatalog> completion) {
    perform<PublishedIndustryCatalog>(
        [t = std::string(token)] { return bearerRequest("/api/hotwords/catalog", t, "GET", Millis{10000}); },
        readCatalog, std::move(completion));
}

}  // namespace quillon
