/*
 * Sends text to the polish endpoint and turns the outcome into either the polished text or a typed
 * exception, blocking the calling thread meanwhile. send checks thread and token, builds the JSON
 * body and waits on a slot that the transport's completion fills; acceptedText then reads a
 * successful answer and decodeError classifies the rest. Prewarming does not block: prewarm claims
 * an in-flight flag under prewarmLock_, and prewarmFinished releases it and records the time of a
 * success. Both paths take their token from currentToken, so an injected source replaces the
 * shared store for both.
 */
#include "backend/BackendLLMClient.h"

#include <chrono>
#include <cmath>

#include "backend/APIClient.h"
#include "backend/AuthStore.h"
#include "backend/BackendJson.h"
#include "backend/BackendLLMClientError.h"
#include "backend/HttpResultSlot.h"
#include "backend/SessionExpiredError.h"
#include "base/Dispatch.h"
#include "base/Json.h"
#include "base/Text.h"
#include "storage/AppLog.h"

namespace quillon {

using platform::HttpError;
using platform::HttpResult;
using LLMCode = BackendLLMClientError::Code;

namespace {

constexpr std::int64_t kPrewarmQuietMillis = 12000;

// NaN needs its own test because comparisons with it are false, so std::max(t, 1.0) would hand the
// NaN back. Zero and negative values become one second; infinity passes through and is capped in
// send.
double effectiveTimeout(double t) {
    if (std::isnan(t)) return 1.0;
    return std::max(t, 1.0);
}

Json stringArray(const std::vector<std::string>& items) {
    Json a = Json::array();
    for (const auto& s : items) a.push_back(s);
    return a;
}

// An unset optional leaves its key out instead of writing null, so the backend can tell "not
// given" from a value that is set but false or empty, which is still written.
Json contextObject(const PolishTransportContext& c) {
    Json o = Json::object();
    const auto putString = [&](const char* key, const std::optional<std::string>& v) {
        if (v) o[key] = *v;
    };
    const auto putBool = [&](const char* key, const std::optional<bool>& v) {
        if (v) o[key] = *v;
    };
    const auto putList = [&](const char* key, const std::optional<std::vector<std::string>>& v) {
        if (v) o[key] = stringArray(*v);
    };
    putString("app", c.app);
    putString("dictation_route", c.dictationRoute);
    putBool("keep_emotion", c.keepEmotion);
    putString("custom_requirements", c.customRequirements);
    putList("memory_lines", c.memoryLines);
    putList("bans", c.bans);
    putString("knowledge", c.knowledge);
    putBool("transcribe_only", c.transcribeOnly);
    putString("instruction", c.instruction);
    putString("notes", c.notes);
    return o;
}

// A 2xx status alone is not success: the body must also hold "ok": true and a "polished_text" that
// is not blank. The text is returned untrimmed. An error envelope sent with status 200 ends here
// as invalidResponse, because decodeError is not consulted for it.
std::string acceptedText(const std::string& body) {
    const auto object = backend_json::parseObject(body);
    if (object && backend_json::isTrue(*object, "ok")) {
        const auto text = backend_json::stringMember(*object, "polished_text");
        if (text && !text::isBlank(*text)) return *text;
    }
    throw BackendLLMClientError(LLMCode::invalidResponse);
}

}  // namespace

BackendLLMClient::BackendLLMClient(TokenSource tokens) : tokens_(std::move(tokens)) {}

std::shared_ptr<BackendLLMClient> BackendLLMClient::makeShared() {
    return std::make_shared<BackendLLMClient>();
}

std::optional<std::string> BackendLLMClient::currentToken() const {
    // An injected source has the last word: when it returns nothing, the shared store is not
    // asked.
    if (tokens_) return tokens_();
    return AuthStore::shared().sessionToken();
}

std::string BackendLLMClient::send(const PolishTransportRequest& request, double timeoutSeconds) {
    // The wait below would freeze the main queue for the length of the request. hasShared is asked
    // first so that shared() is reached only when a main queue exists.
    if (MainQueue::hasShared() && MainQueue::shared().isCurrent()) throw BackendLLMClientError(LLMCode::invalidRequest);
    const auto token = currentToken();
    // Fails before any network traffic. The error carries the token so that the expiry handler can
    // compare it with the session that is current by then.
    if (!token || text::isBlank(*token)) throw SessionExpiredError(token);

    const double t = effectiveTimeout(timeoutSeconds);
    platform::HttpRequest http = APIClient::authorizedRequest("/api/polish", *token);
    http.method = "POST";
    // The cap keeps the conversion in range: an infinite timeout becomes 1e12 milliseconds, where
    // casting infinity to an integer would be undefined.
    http.timeout = Millis{static_cast<std::int64_t>(std::min(t, 1e9) * 1000.0)};
    http.setHeader("Content-Type", "application/json");
    http.body = makeRequestBody(request);

    auto slot = HttpResultSlot::make();
    auto task = APIClient::sharedSession().start(std::move(http), slot->completion());
    // The wait lasts two seconds longer than the transport's own limit, giving the transport time
    // to report its timeout first. With a timeout of 5, the request gets 5000 ms and the slot is
    // abandoned after 7 s. The steady clock keeps changes of the system time out of this.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(std::min(t, 1e9) + 2.0));
    const auto outcome = slot->waitUntil(deadline);
    if (!outcome) {
        task->cancel();
        throw BackendLLMClientError(LLMCode::timeout);
    }
    const HttpResult& result = *outcome;

    if (result.error == HttpError::timedOut) throw BackendLLMClientError(LLMCode::timeout);
    if (result.error != HttpError::none) throw BackendLLMClientError(LLMCode::serviceUnavailable);
    if (!result.response) throw BackendLLMClientError(LLMCode::invalidResponse);
    const auto& response = *result.response;
    if (response.status == 401) throw SessionExpiredError(token);
    // A 2xx answer with an empty body falls through to decodeError, which finds neither a code nor
    // a 504 and yields serviceUnavailable.
    if (response.status >= 200 && response.status <= 299 && !response.body.empty()) return acceptedText(response.body);
    std::optional<std::string> body;
    if (!response.body.empty()) body = response.body;
    std::rethrow_exception(decodeError(body, response.status, token));
}

std::string BackendLLMClient::makeRequestBody(const PolishTransportRequest& r) {
    if (text::isBlank(r.text)) throw BackendLLMClientError(LLMCode::invalidRequest);
    try {
        Json body{
            {"text", r.text},
            {"mode", std::string(rawValue(r.mode))},
            {"locale", r.locale},
            {"protected_terms", stringArray(r.protectedTerms)},
            {"near_phonetic_terms", stringArray(r.nearPhoneticTerms)},
            {"hotword_packs", stringArray(r.hotwordPackIDs)},
            {"context", contextObject(r.context)},
        };
        return body.dump();  // strict: text that is not UTF-8 fails here
    } catch (const Json::exception&) {
        // Text that is not valid UTF-8 cannot be written as JSON.
        throw BackendLLMClientError(LLMCode::invalidRequest);
    }
}

// The order decides the result: 401 first, then the envelope's code, and the status only when no
// code can be read. A 504 with "INVALID_REQUEST" is therefore invalidRequest, a 504 with an
// unknown code is serviceUnavailable, and a 504 with an HTML body is a timeout.
std::exception_ptr BackendLLMClient::decodeError(const std::optional<std::string>& data, int statusCode,
                                                 const std::optional<std::string>& token) {
    if (statusCode == 401) return std::make_exception_ptr(SessionExpiredError(token));
    if (data) {
        if (const auto object = backend_json::parseObject(*data)) {
            if (const auto code = backend_json::envelopeCode(*object)) {
                if (*code == "AUTH_REQUIRED" || *code == "SESSION_EXPIRED")
                    return std::make_exception_ptr(SessionExpiredError(token));
                if (*code == "LLM_TIMEOUT") return std::make_exception_ptr(BackendLLMClientError(LLMCode::timeout));
                if (*code == "INVALID_REQUEST" || *code == "INVALID_MODE" || *code == "INPUT_TOO_LARGE")
                    return std::make_exception_ptr(BackendLLMClientError(LLMCode::invalidRequest));
                return std::make_exception_ptr(BackendLLMClientError(LLMCode::serviceUnavailable));
            }
        }
    }
    if (statusCode == 504) return std::make_exception_ptr(BackendLLMClientError(LLMCode::timeout));
    return std::make_exception_ptr(BackendLLMClientError(LLMCode::serviceUnavailable));
}

void BackendLLMClient::prewarm() {
    const std::int64_t now = Clock::shared().nowMillis();
    {
        std::lock_guard lock(prewarmLock_);
        if (prewarmInFlight_) return;
        // Only a success starts the quiet period, so a failed prewarm can be repeated at once.
        // After a success at 100000, a call at 111999 returns here and one at 112000 goes on.
        if (lastSuccessfulPrewarmAt_ && now - *lastSuccessfulPrewarmAt_ < kPrewarmQuietMillis) return;
        // Set under the same lock as the checks, so of two simultaneous callers only one
        // continues. The early returns below must clear it again, or later calls would stop at the
        // in-flight check.
        prewarmInFlight_ = true;
    }
    // Takes prewarmLock_ itself, so it must be called with the lock released; std::mutex is not
    // recursive.
    const auto endInFlight = [this] {
        std::lock_guard lock(prewarmLock_);
        prewarmInFlight_ = false;
    };
    const auto token = currentToken();
    if (!token || text::isBlank(*token)) return endInFlight();
    platform::HttpRequest request;
    try {
        request = APIClient::polishPrewarmRequest(*token);
    } catch (const APIClientError&) {
        endInFlight();
        AppLog::write("[prewarm] LLM path unavailable configured=false");
        return;
    }
    const std::int64_t start = Clock::shared().nowMillis();
    // The callback holds the client weakly, so a pending request does not prolong its life and a
    // late answer is dropped. This needs a client owned by a shared_ptr, as makeShared creates;
    // otherwise the weak pointer is empty and prewarmFinished is not reached.
    std::weak_ptr<BackendLLMClient> weak = weak_from_this();
    auto task = APIClient::sharedSession().start(std::move(request), [weak, start](HttpResult r) {
        auto self = weak.lock();
        if (!self) return;
        const bool ok =
            r.error == HttpError::none && r.response && r.response->status >= 200 && r.response->status <= 299;
        self->prewarmFinished(ok, start);
    });
    (void)task;
}

void BackendLLMClient::prewarmFinished(bool succeeded, std::int64_t startMillis) {
    const std::int64_t now = Clock::shared().nowMillis();
    const std::int64_t elapsed = std::max<std::int64_t>(0, now - startMillis);
    {
        std::lock_guard lock(prewarmLock_);
        prewarmInFlight_ = false;
        // The quiet period counts from the moment the answer arrived, not from when the request
        // was started.
        if (succeeded) lastSuccessfulPrewarmAt_ = now;
    }
    AppLog::write(std::string("[prewarm] LLM real ready=") + (succeeded ? "true" : "false") +
                  " elapsed=" + std::to_string(elapsed) + "ms");
}

void BackendLLMClient::checkHealth() {
    platform::HttpRequest request;
    try {
        request.url = APIClient::endpointURL("/health").text();
    } catch (const APIClientError&) {
        return;
    }
    request.method = "GET";
    request.timeout = Millis{4000};
    request.setHeader("Cache-Control", "no-cache");
    auto task = APIClient::sharedSession().start(std::move(request), [](HttpResult) {});
    (void)task;
}

}  // namespace quillon
