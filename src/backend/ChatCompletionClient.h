#pragma once
// A language-model task put straight to a configured chat-completions endpoint: one system
// prompt and one user message, the streamed answer read whole, transient network failures
// retried with a growing pause. Blocking; never on the main thread.
#include <functional>
#include <optional>
#include <string>

#include "backend/ASRError.h"
#include "platform/HttpTransport.h"
#include "storage/Config.h"

namespace quillon {

class ChatCompletionClient {
public:
    using Sleeper = std::function<void(Millis)>;
    struct Answer {
        std::string body;  // empty when there was none
        std::optional<platform::HttpResponse> response;
    };

    // `transport`: nullptr uses the general session; `sleeper`: empty sleeps the thread.
    explicit ChatCompletionClient(platform::HttpTransport* transport = nullptr, Sleeper sleeper = {});

    // The whole answer text, trimmed. Throws ASRError, NetworkError, or NetworkError(unsupportedUrl)
    // for an endpoint that is not https (loopback http excepted) before any key is attached.
    std::string chatCompletion(const std::string& systemPrompt, const std::string& userMessage, int attempts,
                               int maxTokens, double timeoutSeconds, const LLMConfig& config) const;
    // Retries the retryable network errors, sleeping 0.6 s × the try's number in between.
    Answer sendWithRetry(const platform::HttpRequest& request, int attempts) const;
    // Sends and waits without a limit of its own (the request's time-out ends it).
    Answer sendSynchronously(const platform::HttpRequest& request) const;

    // Whether the request carries {"thinking":{"type":"disabled"}}.
    static bool disablesThinking(const LLMConfig& config);
    // The concatenated "data:" deltas of a server-sent-events body, up to "[DONE]", untrimmed.
    static std::string collectStreamedContent(const std::string& body);
    static bool isRetryable(platform::HttpError error);

private:
    platform::HttpTransport* transport_;
    Sleeper sleeper_;
};

// With the general session and real sleeps.
std::string chatCompletion(const std::string& systemPrompt, const std::string& userMessage, int attempts, int maxTokens,
                           double timeoutSeconds, const LLMConfig& config);

}  // namespace quillon
