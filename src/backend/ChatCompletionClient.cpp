/*
 * Runs one chat completion against a configured endpoint and returns the answer as a single
 * trimmed string. chatCompletion checks the endpoint before it resolves the key, builds the JSON
 * body, and lets sendWithRetry repeat sendSynchronously while failures are retryable and attempts
 * remain. Although the request asks for a stream, the response is buffered whole, and
 * collectStreamedContent then joins the text pieces from its event lines. Transport failures
 * surface as NetworkError; a missing response or a status outside 200 to 299 surfaces as ASRError.
 */
#include "backend/ChatCompletionClient.h"

#include <cmath>
#include <thread>

#include "backend/BackendJson.h"
#include "backend/HttpResultSlot.h"
#include "backend/Url.h"
#include "base/Json.h"
#include "base/Text.h"

namespace quillon {

using platform::HttpError;

namespace {

bool isLoopbackHost(std::string host) {
    host = text::lowercased(host);
    return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// Parses the endpoint and refuses, before any key is attached, an address that would carry
// the key in the clear to another machine.
std::string checkedEndpoint(const std::string& endpoint) {
    const auto url = Url::parse(endpoint);
    // An address that does not parse or has no host is reported as badUrl, while one refused for
    // its scheme ends as unsupportedUrl.
    if (!url || !url->host || url->host->empty()) throw NetworkError(HttpError::badUrl);
    const std::string scheme = text::lowercased(url->scheme);
    if (scheme == "https") return endpoint;
    if (scheme == "http" && isLoopbackHost(*url->host)) return endpoint;
    throw NetworkError(HttpError::unsupportedUrl);
}

std::string trimSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

Json requestBody(const std::string& systemPrompt, const std::string& userMessage, int maxTokens,
                 const LLMConfig& config) {
    Json system{{"role", "system"}, {"content", systemPrompt}};
    if (config.promptCache) system["cache_control"] = Json{{"type", "ephemeral"}};
    Json body{
        {"model", config.model},
        {"temperature", 0.3},
        {"stream", true},
        {"max_tokens", maxTokens},
        {"stream_options", Json{{"include_usage", true}}},
        {"messages", Json::array({system, Json{{"role", "user"}, {"content", userMessage}}})},
    };
    if (ChatCompletionClient::disablesThinking(config)) body["thinking"] = Json{{"type", "disabled"}};
    return body;
}

}  // namespace

ChatCompletionClient::ChatCompletionClient(platform::HttpTransport* transport, Sleeper sleeper)
    : transport_(transport), sleeper_(std::move(sleeper)) {}

// An explicit false wins. Unset or true still depends on the model name, so "GLM-4" gets the
// "thinking" member, but "gpt-4o" does not even when the option is true.
bool ChatCompletionClient::disablesThinking(const LLMConfig& config) {
    if (config.disableThinking && !*config.disableThinking) return false;
    const std::string model = text::lowercased(config.model);
    return model.find("glm") != std::string::npos || model.find("deepseek") != std::string::npos;
}

// Covers failures to reach the host or to keep the connection. An HTTP status such as 503 is not
// retried, because it arrives as an answer and not as a NetworkError.
bool ChatCompletionClient::isRetryable(HttpError error) {
    return error == HttpError::timedOut || error == HttpError::cannotConnectToHost ||
           error == HttpError::networkConnectionLost || error == HttpError::secureConnectionFailed ||
           error == HttpError::cannotFindHost;
}

// Lines carrying "Hel" and "lo" followed by "data: [DONE]" give "Hello". Payloads that cannot be
// read are skipped instead of failing the call, so a stream that was cut short yields the text
// received up to then.
std::string ChatCompletionClient::collectStreamedContent(const std::string& body) {
    std::string answer;
    std::size_t start = 0;
    while (start < body.size()) {
        auto end = body.find('\n', start);
        // A last line without a newline is still read; start then lands past the end and the loop
        // stops.
        if (end == std::string::npos) end = body.size();
        std::string_view line(body.data() + start, end - start);
        start = end + 1;
        // Servers that end lines with CRLF are read like those that use LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank separators and other event fields are passed over. substr shortens itself for
        // lines under five characters, so it does not throw here.
        if (line.empty() || line.substr(0, 5) != "data:") continue;
        const std::string payload = trimSpacesAndTabs(line.substr(5));
        if (payload == "[DONE]") break;
        const auto object = backend_json::parseObject(payload);
        if (!object) continue;
        const auto choices = object->find("choices");
        // An empty "choices" is normal: the usage chunk requested through "include_usage" arrives
        // that way.
        if (choices == object->end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object())
            continue;
        const auto delta = (*choices)[0].find("delta");
        if (delta == (*choices)[0].end() || !delta->is_object()) continue;
        if (const auto content = backend_json::stringMember(*delta, "content")) answer += *content;
    }
    return answer;
}

std::string ChatCompletionClient::chatCompletion(const std::string& systemPrompt, const std::string& userMessage,
                                                 int attempts, int maxTokens, double timeoutSeconds,
                                                 const LLMConfig& config) const {
    platform::HttpRequest request;
    request.url = checkedEndpoint(config.endpoint);
    request.method = "POST";
    request.setHeader("Content-Type", "application/json");
    const std::string key = resolveSecretReference(config.apiKey);
    // An empty key leaves the header out altogether, so no bare "Bearer " is sent to an endpoint
    // that needs no key.
    if (!key.empty()) request.setHeader("Authorization", "Bearer " + key);
    request.body = json::writeCompact(requestBody(systemPrompt, userMessage, maxTokens, config));
    // NaN and infinity fall back to 60 seconds. The lower bound keeps zero or negative input at 1
    // ms after the conversion, and the upper one keeps the cast in range.
    const double t = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.001, 1e9) : 60.0;
    request.timeout = Millis{static_cast<std::int64_t>(t * 1000.0)};

    const Answer answer = sendWithRetry(request, attempts);
    if (!answer.response) throw ASRError::badResponse();
    const int status = answer.response->status;
    if (status < 200 || status > 299) {
        // The round trip through UTF-16 serves as a validity test: the text comes back identical
        // only if nothing was lost. A body that fails is left out of the error, but the status is
        // kept.
        const bool utf8 = text::toUtf8(text::toUtf16(answer.body)) == answer.body;
        throw ASRError::http(status, utf8 ? answer.body : std::string());
    }
    // The test covers the whole body, so one bad byte gives an empty answer, not a partial one.
    const bool utf8 = text::toUtf8(text::toUtf16(answer.body)) == answer.body;
    return text::trim(collectStreamedContent(utf8 ? answer.body : std::string()));
}

ChatCompletionClient::Answer ChatCompletionClient::sendWithRetry(const platform::HttpRequest& request,
                                                                 int attempts) const {
    // Zero or negative attempts still send once.
    const int tries = std::max(attempts, 1);
    for (int k = 1;; ++k) {
        try {
            return sendSynchronously(request);
        } catch (const NetworkError& e) {
            if (!isRetryable(e.code()) || k >= tries) throw;
            // The pause grows with each failure: with three attempts it is 600 ms, then 1200 ms,
            // and the third failure is rethrown without a pause.
            const Millis pause{600 * k};
            if (sleeper_)
                sleeper_(pause);
            else
                std::this_thread::sleep_for(pause);
        }
    }
}

ChatCompletionClient::Answer ChatCompletionClient::sendSynchronously(const platform::HttpRequest& request) const {
    auto slot = HttpResultSlot::make();
    platform::HttpTransport& transport = transport_ ? *transport_ : platform::defaultHttpTransport();
    auto task = transport.start(request, slot->completion());
    (void)task;
    // This wait has no deadline of its own; it ends when the transport calls the completion, so
    // request.timeout is what limits it.
    platform::HttpResult result = slot->wait();
    if (result.error != HttpError::none) throw NetworkError(result.error);
    Answer answer;
    if (result.response) {
        // The body is copied before the response is moved; in the reverse order it would be read
        // from a moved-from object. Without a response both members stay empty, which
        // chatCompletion reports as badResponse.
        answer.body = result.response->body;
        answer.response = std::move(result.response);
    }
    return answer;
}

std::string chatCompletion(const std::string& systemPrompt, const std::string& userMessage, int attempts, int maxTokens,
                           double timeoutSeconds, const LLMConfig& config) {
    return ChatCompletionClient().chatCompletion(systemPrompt, userMessage, attempts, maxTokens, timeoutSeconds,
                                                 config);
}

}  // namespace quillon
