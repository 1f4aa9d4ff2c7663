// The language-model transport: request body, error classification, send over HTTPS against
// the double, the hard wait limit with abandoned slots, prewarm throttling and the health ping.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "backend/APIClient.h"
#include "backend/BackendDouble.h"
#include "backend/BackendLLMClient.h"
#include "backend/BackendLLMClientError.h"
#include "backend/SessionExpiredError.h"
#include "base/Dispatch.h"
#include "base/Json.h"
#include "platform/sim/SimHttpTransport.h"
#include "storage/AppLog.h"

namespace quillon::test {
namespace {

using LLMCode = BackendLLMClientError::Code;

// What a send ended with, in one comparable form.
struct Outcome {
    std::string text;   // the answer, when it succeeded
    std::string error;  // "timeout", "sessionExpired", "invalidBackendConfiguration", ...
    // Set only together with "sessionExpired": the token that was refused, so the caller can tell
    // which session ended.
    std::optional<std::string> expiredToken;
};

// Turns the code into text so that a failed comparison prints a readable word, and so it can share
// one field with errors of other types.
std::string name(LLMCode c) {
    switch (c) {
        case LLMCode::missingSession: return "missingSession";
        case LLMCode::invalidRequest: return "invalidRequest";
        case LLMCode::timeout: return "timeout";
        case LLMCode::serviceUnavailable: return "serviceUnavailable";
        case LLMCode::invalidResponse: return "invalidResponse";
    }
    return "?";
}

// An exception_ptr cannot be inspected directly, so it is rethrown and sorted by the catch
// clauses. It must not be null. Sends and decodeError both end here and are compared in the same
// form.
Outcome classify(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const BackendLLMClientError& x) {
        return {"", name(x.code()), {}};
    } catch (const SessionExpiredError& x) {
        return {"", "sessionExpired", x.token()};
    } catch (const APIClientError& x) {
        // Only the configuration error is told apart; other codes of this type fall together as
        // "apiClientError", which no test expects.
        return {"",
                x.code() == APIClientError::Code::invalidBackendConfiguration ? "invalidBackendConfiguration"
                                                                              : "apiClientError",
                {}};
    } catch (...) {
        return {"", "other", {}};
    }
}

// Sends on whichever thread calls it. On success the error stays empty; on an exception the text
// does.
Outcome sendOn(BackendLLMClient& client, const PolishTransportRequest& request, double timeout) {
    try {
        return {client.send(request, timeout), "", {}};
    } catch (...) {
        return classify(std::current_exception());
    }
}

// Sends from a worker thread, as every caller does.
Outcome sendOffMain(BackendLLMClient& client, const PolishTransportRequest& request, double timeout = 5) {
    // launch::async forces a new thread; the default policy could run the send on this one at
    // get(). The main thread blocks meanwhile, so send has to finish without the main loop.
    return std::async(std::launch::async, [&] { return sendOn(client, request, timeout); }).get();
}

// The default text is neither empty nor blank, so a refusal in a test that uses it has some other
// cause.
PolishTransportRequest request(std::string text = "今天天气不错") {
    PolishTransportRequest r;
    r.text = std::move(text);
    r.mode = PolishTransportMode::quickAnswer;
    return r;
}

// Checks each pair in both directions, so the name that is written and the name that is read
// cannot drift apart.
TEST(PolishTransportModeTest, WireNames) {
    const std::vector<std::pair<PolishTransportMode, std::string>> names = {
        {PolishTransportMode::dictation, "dictation"},
        {PolishTransportMode::light, "light"},
        {PolishTransportMode::quickAnswer, "quick_answer"},
        {PolishTransportMode::quickRewrite, "quick_rewrite"},
        {PolishTransportMode::recall, "recall"},
        {PolishTransportMode::extractEntities, "extract_entities"},
        {PolishTransportMode::dailyDigest, "daily_digest"},
        {PolishTransportMode::projects, "projects"}};
    for (const auto& [mode, wire] : names) {
        EXPECT_EQ(rawValue(mode), wire);
        EXPECT_EQ(polishTransportModeFromString(wire), mode);
    }
    // Reading is exact: a capital letter or the C++ spelling instead of the one with an underscore
    // gives no mode at all.
    EXPECT_EQ(polishTransportModeFromString("Dictation"), std::nullopt);
    EXPECT_EQ(polishTransportModeFromString("quickAnswer"), std::nullopt);
}

// Covers the default body, a context whose fields are set to empty values, and the texts that are
// refused.
TEST(BackendLLMClientBodyTest, RequestBody) {
    PolishTransportRequest r = request("  原文 ");
    r.protectedTerms = {"银河"};
    const Json empty = Json::parse(BackendLLMClient::makeRequestBody(r));
    // text, mode, locale, protected_terms, near_phonetic_terms, hotword_packs and context make
    // seven. A member added to the body fails here first.
    EXPECT_EQ(empty.size(), 7u);
    // Blanks around the text are kept, although a text made only of blanks is refused below.
    EXPECT_EQ(empty.at("text"), "  原文 ");
    EXPECT_EQ(empty.at("mode"), "quick_answer");
    EXPECT_EQ(empty.at("locale"), "zh-CN");
    EXPECT_EQ(empty.at("protected_terms"), Json::array({"银河"}));
    // Lists without entries and an unset context are sent as [] and {}, not left out.
    EXPECT_EQ(empty.at("near_phonetic_terms"), Json::array());
    EXPECT_EQ(empty.at("hotword_packs"), Json::array());
    EXPECT_EQ(empty.at("context"), Json::object());

    // A field that is set is sent even when its value is false, "" or an empty list. Only unset
    // fields are missing, as in the empty context above.
    r.context.keepEmotion = false;
    r.context.instruction = "";
    r.context.memoryLines = std::vector<std::string>{};
    const Json ctx = Json::parse(BackendLLMClient::makeRequestBody(r)).at("context");
    EXPECT_EQ(ctx, Json({{"keep_emotion", false}, {"instruction", ""}, {"memory_lines", Json::array()}}));

    // Empty, blanks only, and the single byte 0xff, which is not valid UTF-8 and so cannot go into
    // JSON.
    for (const std::string& bad : std::vector<std::string>{"", "  \n ", std::string("\xff", 1)}) {
        try {
            (void)BackendLLMClient::makeRequestBody(request(bad));
            // Reached only when nothing was thrown, so an accepted text counts as a failure.
            ADD_FAILURE() << "accepted";
        } catch (const BackendLLMClientError& e) {
            EXPECT_EQ(e.code(), LLMCode::invalidRequest);
        }
    }
}

TEST(BackendLLMClientBodyTest, DecodeError) {
    struct Case {
        std::optional<std::string> body;
        int status;
        std::string expected;
    };
    // Shows what wins. Status 401 decides whatever the body says. Next comes a known error code,
    // so LLM_TIMEOUT is a timeout even with status 200. An unknown code such as QUOTA gives
    // serviceUnavailable, even with 504. Only without a readable code, as with "<html>" or the
    // number 7, does 504 mean timeout.
    const std::vector<Case> cases = {
        {"anything", 401, "sessionExpired"},
        {R"({"error":{"code":"SESSION_EXPIRED"}})", 500, "sessionExpired"},
        {R"({"error":{"code":"AUTH_REQUIRED"}})", 403, "sessionExpired"},
        {R"({"error":{"code":"INPUT_TOO_LARGE"}})", 400, "invalidRequest"},
        {R"({"error":{"code":"INVALID_MODE"}})", 400, "invalidRequest"},
        {R"({"error":{"code":"INVALID_REQUEST"}})", 422, "invalidRequest"},
        {R"({"error":{"code":"LLM_TIMEOUT"}})", 502, "timeout"},
        {R"({"error":{"code":"LLM_TIMEOUT"}})", 200, "timeout"},
        {R"({"error":{"code":"QUOTA"}})", 403, "serviceUnavailable"},
        {R"({"error":{"code":"QUOTA"}})", 504, "serviceUnavailable"},
        {"<html>", 504, "timeout"},
        {R"({"error":{"code":7}})", 504, "timeout"},
        {std::nullopt, 503, "serviceUnavailable"},
        {std::nullopt, 200, "serviceUnavailable"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify(BackendLLMClient::decodeError(c.body, c.status, "tok")).error, c.expected)
            << c.body.value_or("<none>") << " " << c.status;
    // The token passed in comes back inside the error, even when there is no body at all.
    EXPECT_EQ(classify(BackendLLMClient::decodeError(std::nullopt, 401, "tok")).expiredToken, "tok");
}

class BackendLLMClientTest : public BackendDoubleTest {
protected:
    // The lambda reads `token` whenever the client asks for it, so a test changes what the next
    // send uses by assigning the member.
    std::shared_ptr<BackendLLMClient> client = std::make_shared<BackendLLMClient>([this] { return token; });
    std::optional<std::string> token = "tok";
};

// Fixes the order of the checks: thread, token, base URL, text. Each step also breaks a later
// rule, so the reported error shows which check came first.
TEST_F(BackendLLMClientTest, RefusalsComeBeforeAnythingIsSent) {
    // On the main thread, even signed out.
    token.reset();
    // sendOn stays on the test's own thread, the main one. Without a token a later check would say
    // sessionExpired, so invalidRequest proves that the thread is looked at first.
    EXPECT_EQ(sendOn(*client, request(), 5).error, "invalidRequest");
    // No token or a blank one: before the base URL is looked at.
    home.bundleInfo().set("QuillonBackendBaseURL", "nonsense");
    EXPECT_EQ(sendOffMain(*client, request()).error, "sessionExpired");
    token = " \n";
    EXPECT_EQ(sendOffMain(*client, request()).error, "sessionExpired");
    // A token and a bad base URL: before the text is looked at.
    token = "tok";
    // The text is blank too, which alone would be invalidRequest; the bad address is reported
    // before it.
    EXPECT_EQ(sendOffMain(*client, request("  ")).error, "invalidBackendConfiguration");
    home.bundleInfo().set("QuillonBackendBaseURL", backendBaseURL());
    EXPECT_EQ(sendOffMain(*client, request(" \n ")).error, "invalidRequest");
    EXPECT_TRUE(backend.requests().empty());
}

// Runs the same classification as DecodeError, but through the real transport, and adds the rules
// for a 200 body.
TEST_F(BackendLLMClientTest, AnswersAndFailuresOverHttps) {
    struct Case {
        FakeAnswer answer;
        Outcome expected;
    };
    FakeAnswer drop;
    drop.dropConnection = true;
    // A good text comes back with its blanks, but one of blanks only is invalidResponse. A missing
    // "ok" counts like false. An empty 200 body is serviceUnavailable, while one that is not JSON
    // is invalidResponse.
    const std::vector<Case> cases = {
        {FakeAnswer::json(200, R"({"ok":true,"polished_text":"  润色后 "})"), {"  润色后 ", "", {}}},
        {FakeAnswer::json(200, R"({"ok":true,"polished_text":"   "})"), {"", "invalidResponse", {}}},
        {FakeAnswer::json(200, R"({"ok":false,"polished_text":"x"})"), {"", "invalidResponse", {}}},
        {FakeAnswer::json(200, R"({"polished_text":"x"})"), {"", "invalidResponse", {}}},
        {FakeAnswer::json(200, "not json"), {"", "invalidResponse", {}}},
        {FakeAnswer::json(200, ""), {"", "serviceUnavailable", {}}},
        {FakeAnswer::json(401, R"({"ok":true})"), {"", "sessionExpired", "tok"}},
        {FakeAnswer::json(500, R"({"error":{"code":"SESSION_EXPIRED"}})"), {"", "sessionExpired", "tok"}},
        {FakeAnswer::json(400, R"({"error":{"code":"INPUT_TOO_LARGE"}})"), {"", "invalidRequest", {}}},
        {FakeAnswer::json(502, R"({"error":{"code":"LLM_TIMEOUT"}})"), {"", "timeout", {}}},
        {FakeAnswer::json(403, R"({"error":{"code":"NOPE"}})"), {"", "serviceUnavailable", {}}},
        {FakeAnswer::json(504, "gateway"), {"", "timeout", {}}},
        {FakeAnswer::json(503, ""), {"", "serviceUnavailable", {}}},
        {drop, {"", "serviceUnavailable", {}}},
    };
    for (const auto& c : cases) {
        // A standing answer, because curl may repeat a request when a reused connection drops; a
        // one-time answer would be gone by then.
        backend.answer("/api/polish", c.answer);
        const Outcome got = sendOffMain(*client, request());
        EXPECT_EQ(got.text, c.expected.text) << c.answer.status << " " << c.answer.body;
        EXPECT_EQ(got.error, c.expected.error) << c.answer.status << " " << c.answer.body;
        EXPECT_EQ(got.expiredToken, c.expected.expiredToken) << c.answer.status << " " << c.answer.body;
    }
    // Requests of all cases are on record; the first stands for them, since each send used the
    // same request and token.
    const auto sent = backend.requestsTo("/api/polish").at(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(Json::parse(sent.body).at("mode"), "quick_answer");
}

// The server takes the request and stays silent, so only the client's own limit can end the send.
TEST_F(BackendLLMClientTest, SilentServerTimesOutWithinThreeSeconds) {
    FakeAnswer silent;
    silent.neverAnswer = true;
    backend.answer("/api/polish", silent);
    const auto started = std::chrono::steady_clock::now();
    // A timeout of 0 is not taken literally: the checks below expect a wait of at least 900 ms and
    // at most 3300 ms.
    EXPECT_EQ(sendOffMain(*client, request(), 0).error, "timeout");
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LE(elapsed, std::chrono::milliseconds(3300));
}

// Holds some answers back until the waiter gave up (its cancel), then delivers them anyway,
// the way a completion can race a time-out.
class LateTransport final : public platform::HttpTransport {
public:
    // Keeps only a reference, so the wrapped transport has to outlive this one; the test passes
    // the session that lives as long as the process.
    explicit LateTransport(platform::HttpTransport& inner) : inner_(inner) {}
    std::shared_ptr<platform::HttpTask> start(platform::HttpRequest request, Completion completion) override {
        // The counter's old value decides: 0, 2, 4 and 6 pass straight through, 1, 3, 5 and 7 are
        // held. It is atomic because the sends start on several threads at once.
        const bool late = (counter_++ % 2) == 1;
        if (!late) return inner_.start(std::move(request), std::move(completion));
        auto held = std::make_shared<Held>();
        // Stored before the inner request starts, since its result may arrive on another thread at
        // once.
        held->completion = std::move(completion);
        held->inner = inner_.start(std::move(request), [held](platform::HttpResult r) { held->arrive(std::move(r)); });
        return held;
    }

private:
    // Shared by the waiter, who gets it as the task, and by the inner request's callback, so it
    // lives until both have let go of it.
    struct Held final : platform::HttpTask {
        std::mutex mutex;
        Completion completion;
        std::optional<platform::HttpResult> result;
        bool cancelled = false;
        std::shared_ptr<platform::HttpTask> inner;
        void arrive(platform::HttpResult r) {
            std::lock_guard lock(mutex);
            result = std::move(r);
            deliverIfDue();
        }
        // Does not pass the cancel on to the inner request. Its answer still comes in, or is
        // already here, and is then delivered too late on purpose.
        void cancel() override {
            std::lock_guard lock(mutex);
            cancelled = true;
            deliverIfDue();
        }
        // The caller must hold the mutex. Result and cancel can come in either order; whichever is
        // second finds both present and delivers.
        void deliverIfDue() {
            if (!(cancelled && result && completion)) return;
            auto c = std::move(completion);
            // A moved-from function is in an unspecified state, so it is cleared explicitly; this
            // keeps the completion from being delivered twice.
            completion = nullptr;
            platform::HttpResult r = *result;
            // Handed to the queue so that the completion runs neither under this mutex nor inside
            // the waiter's own cancel() call.
            GlobalQueue::async([c = std::move(c), r = std::move(r)] { c(r); });
        }
    };
    platform::HttpTransport& inner_;
    std::atomic<int> counter_{0};
};

// Late completions of abandoned sends must not disturb the others, whose answers arrive in the
// same moments.
TEST_F(BackendLLMClientTest, ConcurrentSendsSomeAbandonedByTimeout) {
    backend.answer("/api/polish", FakeAnswer::json(200, R"({"ok":true,"polished_text":"好"})"));
    platform::setBackendHttpTransport(std::make_shared<LateTransport>(*doubleBackendSession()));
    std::vector<std::future<Outcome>> results;
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async, [this] { return sendOn(*client, request(), 0); }));
    int answered = 0, timedOut = 0;
    for (auto& f : results) {
        const Outcome o = f.get();
        // The comparison adds 0 or 1. With eight sends and every second one held, four answers and
        // four timeouts are due; any other ending leaves a sum short.
        answered += o.text == "好";
        timedOut += o.error == "timeout";
    }
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(timedOut, 4);
    platform::setBackendHttpTransport(doubleBackendSession());
}

std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    // Goes on one character after each hit, so overlapping matches count as well: "aa" is found
    // twice in "aaa".
    for (auto p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
}

// Waits (real time) until the log holds `text` `count` times.
bool waitForLog(const TempHome& home, const std::string& text, std::size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Counts from the start of the log, so `count` is a running total: to wait for a second
        // identical line, pass 2.
        if (occurrences(readText(home.root() + "/quillon.log"), text) >= count) return true;
        // Sleeps without running the main loop, so the awaited line has to be written by a thread
        // that does not depend on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Five prewarm calls lead to three requests: the second is dropped because one is in flight, the
// third because of the quiet time.
TEST_F(BackendLLMClientTest, PrewarmThrottle) {
    backend.answerOnce("/api/polish/prewarm", FakeAnswer::json(204, ""));
    client->prewarm();
    client->prewarm();  // one in flight
    ASSERT_TRUE(waitForLog(home, "[prewarm] LLM real ready=true"));
    // Moves the loop's clock, not real time. After 5000 ms the 12 seconds are not over.
    home.loop().advance(Millis{5000});
    client->prewarm();  // quiet for 12 s after a success
    // 5000 + 7000 makes exactly 12000 ms, and at that point the next prewarm is already allowed.
    home.loop().advance(Millis{7000});
    backend.answerOnce("/api/polish/prewarm", FakeAnswer::json(500, ""));
    client->prewarm();
    ASSERT_TRUE(waitForLog(home, "[prewarm] LLM real ready=false"));
    backend.answerOnce("/api/polish/prewarm", FakeAnswer::json(204, ""));
    client->prewarm();  // a failure does not hold the next one back
    // The first success is still in the log, so this has to wait for the second line of the same
    // text.
    ASSERT_TRUE(waitForLog(home, "[prewarm] LLM real ready=true", 2));
    const auto sent = backend.requestsTo("/api/polish/prewarm");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
}

TEST(BackendLLMPrewarmTest, ElapsedTimeAndQuietCases) {
    TempHome home;
    home.bundleInfo().set("QuillonBackendBaseURL", backendBaseURL());
    // Holds each request until the test completes it, so the elapsed time depends on the loop's
    // clock alone.
    auto http = std::make_shared<platform::sim::SimHttpTransport>();
    platform::setBackendHttpTransport(http);
    std::optional<std::string> token;
    auto client = std::make_shared<BackendLLMClient>([&] { return token; });
    client->prewarm();  // no token: nothing sent, nothing logged
    home.bundleInfo().set("QuillonBackendBaseURL", "http://x");
    token = "tok";
    client->prewarm();
    EXPECT_TRUE(http->requests().empty());
    // Exactly one line after two calls: the call without a token stayed silent, and the one with
    // the plain http address logged this.
    EXPECT_EQ(occurrences(readText(home.root() + "/quillon.log"), "[prewarm] LLM path unavailable configured=false"),
              1u);

    home.bundleInfo().set("QuillonBackendBaseURL", backendBaseURL());
    client->prewarm();
    // The request is in flight while the clock moves by 1250 ms, which is the figure the log line
    // must show.
    home.loop().advance(Millis{1250});
    ASSERT_TRUE(http->completeHeld("/api/polish/prewarm", platform::sim::SimHttpTransport::answer(204)));
    EXPECT_NE(readText(home.root() + "/quillon.log").find("[prewarm] LLM real ready=true elapsed=1250ms"),
              std::string::npos);
}

TEST_F(BackendLLMClientTest, HealthPing) {
    backend.answer("/health", FakeAnswer::json(200, "{}"));
    client->checkHealth();
    // checkHealth gives no completion to wait for, so the test waits for the request to show up at
    // the double.
    ASSERT_TRUE(backend.waitForRequests(1));
    const auto r = backend.requestsTo("/health").at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache");
    // The fixture has a token, yet the ping must not carry it.
    EXPECT_EQ(r.header("Authorization"), std::nullopt);
}

}  // namespace
}  // namespace quillon::test
