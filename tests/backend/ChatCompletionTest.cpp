// The direct chat-completions client: the streamed answer, the retry rule, the request it
// sends, and the refusal of clear-text endpoints.
#include <gtest/gtest.h>

#include "backend/BackendDouble.h"
#include "backend/ChatCompletionClient.h"
#include "base/Json.h"
#include "platform/sim/SimHttpTransport.h"

namespace quillon::test {
namespace {

using platform::HttpError;
using platform::sim::SimHttpTransport;

// Builds one streamed data line whose single choice carries content, with quoting and escaping
// left to Json's dump: delta("x") gives data: {"choices":[{"delta":{"content":"x"}}]}. No line
// ending is added, so each caller appends the separator it wants to exercise.
std::string delta(const std::string& content) {
    return R"(data: {"choices":[{"delta":{"content":)" + Json(content).dump() + "}}]}";
}

TEST(ChatStreamTest, CollectsDataLines) {
    // Each pair is a raw body and the text collected from it. Pieces are joined untrimmed (" a "
    // and "b" give " a b"), and [DONE] ends the reading, so "late" and "after" are lost. Lines
    // that are not data, not JSON, not an object, without choices or with a content that is no
    // string are skipped without spoiling their neighbours.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {delta("你") + "\n\n" + delta("好") + "\n\ndata: [DONE]\n", "你好"},
        {"data: [DONE]\n" + delta("late") + "\n", ""},
        {R"(data:{"choices":[{"delta":{"content":"x"}}]})", "x"},
        {delta(" a ") + "\r\n\r\n" + delta("b") + "\r\ndata: [DONE]\r\n" + delta("after"), " a b"},
        {": keep-alive\nevent: message\n" + delta("k") + "\ndata: not json\ndata: [1,2]\n", "k"},
        {R"(data: {"choices":[],"usage":{"total_tokens":5}})"
         "\n" +
             delta("u"),
         "u"},
        {R"(data: {"choices":[{"delta":{"content":7}}]})"
         "\n" +
             delta("v"),
         "v"},
        {R"({"choices":[{"message":{"content":"not streamed"}}]})", ""},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(ChatCompletionClient::collectStreamedContent(body), expected) << body;
}

TEST(ChatStreamTest, ThinkingSwitch) {
    struct Case {
        std::string model;
        // Three states: nullopt leaves the decision to the model name, matched regardless of case.
        // An explicit false wins over it, while an explicit true still does nothing for a model
        // such as gpt-4o.
        std::optional<bool> disable;
        bool expected;
    };
    const std::vector<Case> cases = {{"DeepSeek-V3", std::nullopt, true},
                                     {"DeepSeek-V3", false, false},
                                     {"glm-4", true, true},
                                     {"gpt-4o", true, false},
                                     {"GLM-4", std::nullopt, true},
                                     {"qwen", std::nullopt, false}};
    for (const auto& c : cases) {
        LLMConfig config;
        config.model = c.model;
        config.disableThinking = c.disable;
        EXPECT_EQ(ChatCompletionClient::disablesThinking(config), c.expected) << c.model;
    }
}

// Runs the client on a simulated transport and records the waits between attempts instead of
// sleeping through them.
class ChatRetryTest : public TempHomeTest {
protected:
    LLMConfig config(const std::string& endpoint = "https://llm.example/v1/chat") {
        LLMConfig c;
        c.endpoint = endpoint;
        c.apiKey = "sk-test";
        c.model = "m";
        return c;
    }
    // Turns a thrown NetworkError into its code so that tests can compare it; nullopt means the
    // call returned an answer.
    std::optional<HttpError> run(int attempts) {
        try {
            (void)client.chatCompletion("s", "u", attempts, 2048, 5, config());
            return std::nullopt;
        } catch (const NetworkError& e) {
            return e.code();
        }
    }
    SimHttpTransport http;
    std::vector<Millis> sleeps;
    // Declared last because it is given the address of http and a lambda that writes to sleeps:
    // members are destroyed in reverse order, so the client goes before both.
    ChatCompletionClient client{&http, [this](Millis d) { sleeps.push_back(d); }};
};

TEST_F(ChatRetryTest, RetryableErrorsBackOff) {
    // Zero attempts count as one: each pass sends a single request and never waits, which makes
    // two requests in all.
    for (const int attempts : {0, 1}) {
        http.script("/v1/chat", SimHttpTransport::failure(HttpError::timedOut));
        EXPECT_EQ(run(attempts), HttpError::timedOut);
    }
    EXPECT_EQ(http.requests().size(), 2u);
    EXPECT_TRUE(sleeps.empty());

    for (int i = 0; i < 3; ++i) http.script("/v1/chat", SimHttpTransport::failure(HttpError::timedOut));
    EXPECT_EQ(run(3), HttpError::timedOut);
    // Three attempts have two gaps: 600 ms after the first failure, 1200 ms after the second, and
    // no wait after the last.
    EXPECT_EQ(sleeps, (std::vector<Millis>{Millis{600}, Millis{1200}}));

    sleeps.clear();
    // Being offline is not retried. One failure is scripted although three attempts are allowed,
    // and no wait may be recorded.
    http.script("/v1/chat", SimHttpTransport::failure(HttpError::notConnectedToInternet));
    EXPECT_EQ(run(3), HttpError::notConnectedToInternet);
    EXPECT_TRUE(sleeps.empty());

    // A retry that then succeeds returns the answer.
    http.script("/v1/chat", SimHttpTransport::failure(HttpError::cannotConnectToHost));
    http.script("/v1/chat", SimHttpTransport::answer(200, delta(" ok ")));
    // The scripted results are used up in order, first the failure and then the 200. Unlike the
    // bare collector, chatCompletion trims the answer, so " ok " becomes "ok".
    EXPECT_EQ(client.chatCompletion("s", "u", 2, 2048, 5, config()), "ok");
}

TEST_F(ChatRetryTest, ClearTextEndpointsAreRefusedBeforeAnyKey) {
    for (const char* endpoint : {"http://llm.example/v1/chat", "ftp://llm.example/x", "not a url", "/v1/chat"}) {
        EXPECT_THROW((void)client.chatCompletion("s", "u", 1, 2048, 5, config(endpoint)), NetworkError) << endpoint;
    }
    // No request at all may have reached the transport, since each one would have carried the key.
    EXPECT_TRUE(http.requests().empty());
    http.script("/v1/chat", SimHttpTransport::answer(200, delta("local")));
    // Plain http is accepted for the loopback address, where the request does not leave the
    // machine.
    EXPECT_EQ(client.chatCompletion("s", "u", 1, 2048, 5, config("http://127.0.0.1:8080/v1/chat")), "local");
    EXPECT_EQ(http.requests().at(0).header("Authorization"), "Bearer sk-test");
}

TEST_F(ChatRetryTest, NonHttpAnswerIsBadResponse) {
    http.script("/v1/chat", platform::HttpResult{});
    try {
        (void)client.chatCompletion("s", "u", 1, 2048, 5, config());
        // Without this line a call that returned normally would skip the catch block, and the test
        // would pass with nothing checked.
        ADD_FAILURE() << "no throw";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::badResponse);
    }
}

// Runs the same client with no transport handed in, so its requests go to the backend double's own
// address.
class ChatOverHttpsTest : public BackendDoubleTest {
protected:
    LLMConfig config() {
        LLMConfig c;
        c.endpoint = backendBaseURL() + "/v1/chat/completions";
        c.apiKey = "sk-live";
        c.model = "DeepSeek-Chat";
        return c;
    }
    std::vector<Millis> sleeps;
    ChatCompletionClient client{nullptr, [this](Millis d) { sleeps.push_back(d); }};
};

TEST_F(ChatOverHttpsTest, DroppedConnectionsAreRetried) {
    FakeAnswer drop;
    drop.dropConnection = true;
    backend.answer("/v1/chat/completions", drop);
    try {
        (void)client.chatCompletion("s", "u", 2, 2048, 5, config());
        ADD_FAILURE() << "no throw";
    } catch (const NetworkError& e) {
        EXPECT_EQ(e.code(), HttpError::networkConnectionLost);
    }
    // The one registered answer drops both attempts, and two attempts leave a single gap of 600
    // ms.
    EXPECT_EQ(sleeps, std::vector<Millis>{Millis{600}});
    // Only a lower bound: both attempts must arrive, and further requests on this path are
    // tolerated.
    EXPECT_GE(backend.requestsTo("/v1/chat/completions").size(), 2u);
}

TEST_F(ChatOverHttpsTest, StreamedAnswerArrivesInChunks) {
    FakeAnswer sse;
    // The text is split across events with both LF and CRLF separators. The pieces are joined
    // first and trimmed afterwards, so the leading spaces of the first one disappear.
    sse.events = {delta("  第一") + "\n\n", delta("段") + "\r\n\r\n", "data: [DONE]\n\n"};
    sse.eventGap = Millis{5};
    backend.answer("/v1/chat/completions", sse);
    EXPECT_EQ(client.chatCompletion("系统", "用户", 1, 2048, 5, config()), "第一段");

    const auto sent = backend.requestsTo("/v1/chat/completions").at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Authorization"), "Bearer sk-live");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const Json body = Json::parse(sent.body);
    EXPECT_EQ(body.at("model"), "DeepSeek-Chat");
    EXPECT_EQ(body.at("temperature"), 0.3);
    EXPECT_EQ(body.at("stream"), true);
    EXPECT_EQ(body.at("max_tokens"), 2048);
    EXPECT_EQ(body.at("stream_options"), Json({{"include_usage", true}}));
    // The configuration leaves disableThinking unset, so this field comes from the DeepSeek model
    // name alone.
    EXPECT_EQ(body.at("thinking"), Json({{"type", "disabled"}}));
    EXPECT_EQ(body.at("messages").at(0),
              Json({{"role", "system"}, {"content", "系统"}, {"cache_control", {{"type", "ephemeral"}}}}));
    EXPECT_EQ(body.at("messages").at(1), Json({{"role", "user"}, {"content", "用户"}}));
}

TEST_F(ChatOverHttpsTest, HeadersFollowTheConfiguration) {
    backend.answer("/v1/chat/completions", FakeAnswer::json(200, delta("x")));
    LLMConfig c = config();
    c.apiKey = "keychain:empty-service";  // resolves to ""
    c.promptCache = false;
    c.disableThinking = false;
    (void)client.chatCompletion("s", "u", 1, 10, 5, c);
    const auto sent = backend.requestsTo("/v1/chat/completions").at(0);
    // A key that resolves to nothing leaves the header out altogether instead of sending a bare
    // "Bearer".
    EXPECT_EQ(sent.header("Authorization"), std::nullopt);
    const Json body = Json::parse(sent.body);
    EXPECT_FALSE(body.contains("thinking"));
    // The comparison covers the whole message, so it also proves that cache_control is gone once
    // promptCache is off.
    EXPECT_EQ(body.at("messages").at(0), Json({{"role", "system"}, {"content", "s"}}));
}

TEST_F(ChatOverHttpsTest, UnsuccessfulStatusIsThrownWithoutRetry) {
    backend.answer("/v1/chat/completions", FakeAnswer::json(429, R"({"error":"slow down"})"));
    try {
        (void)client.chatCompletion("s", "u", 3, 2048, 5, config());
        ADD_FAILURE() << "no throw";
    } catch (const ASRError& e) {
        EXPECT_EQ(e.kind(), ASRError::Kind::http);
        EXPECT_EQ(e.status(), 429);
        EXPECT_EQ(e.body(), R"({"error":"slow down"})");
    }
    // Three attempts were allowed, yet a 429 is final: the status and body go to the caller after
    // one request.
    EXPECT_EQ(backend.requestsTo("/v1/chat/completions").size(), 1u);
}

}  // namespace
}  // namespace quillon::test
