// The sign-in, session, sign-out and catalogue calls over real HTTPS against the double.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "backend/APIClient.h"
#include "backend/BackendDouble.h"
#include "base/Json.h"
#include "storage/DataDirectory.h"
#include "support/LoopbackPort.h"
#include "support/ScopedEnv.h"
#include "support/UnsendableHeaders.h"

namespace quillon::test {
namespace {

using Code = APIClientError::Code;
using platform::linux_impl::CurlHttpTransport;

// Carries a query string, and the start call accepts it, so tests can vary one other thing at a
// time against a valid address.
constexpr const char* kAppleURL = "https://appleid.apple.com/auth/authorize?client_id=x&state=y";

// Both arguments are pasted in unescaped. `extra` follows a comma, so it must be at least one
// complete JSON member; an empty string would leave a trailing comma and make the body invalid
// JSON.
std::string startBody(const std::string& url = kAppleURL, const std::string& extra = R"("poll_after_ms":1500)") {
    return R"({"ok":true,"flow_token":"flow-1","authorization_url":")" + url +
           R"(","expires_at":"2030-01-01T00:00:00Z",)" + extra + "}";
}

// CatalogueDecodesFromTheAnswer reads version 3 and the single term "CT" back from this text, so
// change both together.
const char* kCatalog = R"({"version":3,"checksum":"abc","packs":[{"id":"med","name":"医疗","terms":["CT"]}]})";

// The order here matches the columns of Row::expected and the `calls` array in the failure table.
enum class Call { start, status, session, logout, catalog };

// What is left of a result once its value type is dropped: `error` stays empty on success and
// holds the client's code on failure. This lets one table compare five calls that return different
// types.
struct Outcome {
    bool ok;
    std::optional<Code> error;
};

class BackendCallsTest : public BackendDoubleTest {
protected:
    // Makes one call with fixed arguments and drives the main loop until its completion arrives.
    // Whatever answer the double should give must be set before this, because the request goes out
    // inside.
    Outcome run(Call call) {
        // Generic because each call yields an APIResult of another type; only ok() and the error
        // code are used. error() is read on the failure branch alone.
        const auto outcome = [](const auto& r) {
            return r.ok() ? Outcome{true, {}} : Outcome{false, r.error().code()};
        };
        switch (call) {
            case Call::start:
                return outcome(
                    await<AppleWebLoginStartResponse>([](auto done) { APIClient::startAppleWebLogin("", done); }));
            case Call::status:
                return outcome(await<AppleWebLoginStatusResponse>(
                    [](auto done) { APIClient::fetchAppleWebLoginStatus("flow-1", done); }));
            case Call::session:
                return outcome(
                    await<std::optional<std::string>>([](auto done) { APIClient::validateSession("tok", done); }));
            case Call::logout: return outcome(await<std::monostate>([](auto done) { APIClient::logout("tok", done); }));
            case Call::catalog:
                return outcome(
                    await<PublishedIndustryCatalog>([](auto done) { APIClient::fetchHotwordCatalog("tok", done); }));
        }
        return {};
    }
};

// The double looks up its answers by these paths, so they must equal what APIClient requests for
// the same call.
const char* pathOf(Call call) {
    switch (call) {
        case Call::start: return "/api/auth/apple/web/start";
        case Call::status: return "/api/auth/apple/web/status";
        case Call::session: return "/api/auth/session";
        case Call::logout: return "/api/auth/logout";
        case Call::catalog: return "/api/hotwords/catalog";
    }
    return "";
}

// The smallest body each call takes as success with status 200. For the status call "pending" is
// enough; the flow does not have to be complete.
std::string goodBody(Call call) {
    switch (call) {
        case Call::start: return startBody();
        case Call::status: return R"({"ok":true,"status":"pending"})";
        case Call::session: return R"({"ok":true})";
        // Sign-out needs no body: the table expects success for it on a 200 with {"ok":false} and
        // on an empty 204 as well.
        case Call::logout: return "";
        case Call::catalog: return kCatalog;
    }
    return "";
}

// One row per answer; the columns follow the call order start, status, session, logout, catalog.
// nullopt = success.
struct Row {
    // Printed with the path when a cell fails, to tell which of the rows it came from.
    const char* what;
    // Called once per call and not stored as a ready answer, since the first row needs a different
    // body for each path.
    std::function<FakeAnswer(Call)> answer;
    std::array<std::optional<Code>, 5> expected;
};

// Nine kinds of answer times five calls gives 45 exchanges. The fixture resets the double once,
// before the loops, so the requests of all rows pile up and can be searched at the end.
TEST_F(BackendCallsTest, FailureTableForAllFiveCalls) {
    // The two sign-in calls report appleLoginFailed for answers below 500 that they cannot use,
    // 401 included. The other three tell unauthorized from badResponse. Sign-out differs twice: it
    // ignores the body of a 2xx, and a 502 is badResponse for it, while only a dropped connection
    // is serviceUnavailable.
    const std::vector<Row> rows = {
        {"2xx as required",
         [](Call c) { return FakeAnswer::json(200, goodBody(c)); },
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"2xx body not as required",
         [](Call) { return FakeAnswer::json(200, R"({"ok":false})"); },
         {Code::appleLoginFailed, Code::appleLoginFailed, Code::badResponse, std::nullopt, Code::badResponse}},
        {"2xx without body",
         [](Call) { return FakeAnswer::json(204, ""); },
         {Code::appleLoginFailed, Code::appleLoginFailed, Code::badResponse, std::nullopt, Code::badResponse}},
        {"401",
         [](Call) { return FakeAnswer::json(401, ""); },
         {Code::appleLoginFailed, Code::appleLoginFailed, Code::unauthorized, Code::unauthorized, Code::unauthorized}},
        {"404 without body",
         [](Call) { return FakeAnswer::json(404, ""); },
         {Code::appleLoginFailed, Code::appleLoginFailed, Code::badResponse, Code::badResponse, Code::badResponse}},
        {"401 envelope on catalogue",
         [](Call) { return FakeAnswer::json(403, R"({"error":{"code":"AUTH_REQUIRED"}})"); },
         {Code::appleLoginFailed, Code::appleLoginFailed, Code::badResponse, Code::badResponse, Code::unauthorized}},
        {"502 without body",
         [](Call) { return FakeAnswer::json(502, ""); },
         {Code::serviceUnavailable, Code::serviceUnavailable, Code::serviceUnavailable, Code::badResponse,
          Code::serviceUnavailable}},
        {"dropped connection",
         [](Call) {
             FakeAnswer a;
             // No HTTP status reaches the client here, so all five calls agree on
             // serviceUnavailable, even sign-out, which reports badResponse for a 502.
             a.dropConnection = true;
             return a;
         },
         {Code::serviceUnavailable, Code::serviceUnavailable, Code::serviceUnavailable, Code::serviceUnavailable,
          Code::serviceUnavailable}},
        {"redirect (never followed)",
         [](Call) {
             FakeAnswer a = FakeAnswer::json(302, "");
             // The target lies on the same host, so a client that followed it would reach the
             // double and leave a request for /elsewhere behind.
             a.headers = {{"Location", backendBaseURL() + "/elsewhere"}};
             return a;
         },
         {Code::appleLoginFailed, Code::appleLoginFailed, Code::badResponse, Code::badResponse, Code::badResponse}},
    };
    // Index i picks both the call and its column in `expected`; reordering one without the other
    // would compare a call with another call's code.
    const std::array calls{Call::start, Call::status, Call::session, Call::logout, Call::catalog};
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Standing answers: curl retries a request once when a reused connection drops.
            backend.answer(pathOf(calls[i]), row.answer(calls[i]));
            const Outcome got = run(calls[i]);
            // Comparing the optional covers both directions: nullopt expects success, so an
            // unexpected failure shows its code and an unexpected success shows up as empty.
            EXPECT_EQ(got.error, row.expected[i]) << row.what << " / " << pathOf(calls[i]);
        }
    }
    // Checked once after the loops, which works because nothing clears the recorded requests
    // between the rows.
    EXPECT_TRUE(backend.requestsTo("/elsewhere").empty());
}

// A base URL or token that cannot make a valid request must still end in a completion, which await
// waits for, and must not produce any traffic.
TEST_F(BackendCallsTest, UnbuildableRequestsReportInvalidConfigurationAsynchronously) {
    for (const auto call : {Call::start, Call::status, Call::session, Call::logout, Call::catalog}) {
        // Same host as backendBaseURL() with only the scheme changed, so it is the plain http that
        // gets refused.
        home.bundleInfo().set("QuillonBackendBaseURL", "http://" + std::string(APIClient::backendHost()));
        EXPECT_EQ(run(call).error, Code::invalidBackendConfiguration) << pathOf(call);
    }
    // A blank token is a configuration failure here, not "unauthorized".
    home.bundleInfo().set("QuillonBackendBaseURL", backendBaseURL());
    // The token is two blanks and the base URL is valid again, so the token alone causes this
    // failure.
    const auto r = await<std::optional<std::string>>([](auto done) { APIClient::validateSession("  ", done); });
    EXPECT_EQ(r.error().code(), Code::invalidBackendConfiguration);
    // Covers all six calls above, the five with the http address and the one with the blank token.
    EXPECT_TRUE(backend.requests().empty());
}

// Passes its own callback straight to APIClient instead of using await, because the thread and the
// moment of the callback are what is being tested.
TEST_F(BackendCallsTest, EveryCompletionRunsOnTheMainThread) {
    const auto mainThread = std::this_thread::get_id();
    for (const auto call : {Call::start, Call::status, Call::session, Call::logout, Call::catalog}) {
        backend.answerOnce(pathOf(call), FakeAnswer::json(200, goodBody(call)));
        bool onMain = false;
        bool done = false;
        // The `const auto&` parameter lets the same callback serve all five result types. It
        // captures locals of this loop turn by reference, so the turn has to wait until it has
        // run.
        const auto check = [&](const auto&) {
            // Looks at two things: the thread is the one the test runs on, and the home's loop
            // regards itself as current there.
            onMain = std::this_thread::get_id() == mainThread && home.loop().isCurrent();
            done = true;
        };
        switch (call) {
            case Call::start: APIClient::startAppleWebLogin("", check); break;
            case Call::status: APIClient::fetchAppleWebLoginStatus("f", check); break;
            case Call::session: APIClient::validateSession("t", check); break;
            case Call::logout: APIClient::logout("t", check); break;
            case Call::catalog: APIClient::fetchHotwordCatalog("t", check); break;
        }
        // Must stand before runUntil. Once the loop has run, `done` is true in either case and a
        // completion that ran inside the call could no longer be told apart.
        EXPECT_FALSE(done) << "completion ran inside the call";
        // Stops the test if nothing arrives within the default five seconds, so the next check
        // does not judge an `onMain` that was never written.
        ASSERT_TRUE(runUntil([&] { return done; }));
        EXPECT_TRUE(onMain) << pathOf(call);
    }
}

// Makes the three POST calls first and then inspects what the double recorded, so both the
// decoding of the answers and the exact form of the requests are covered.
TEST_F(BackendCallsTest, RequestsCarryTheirMethodHeadersAndBodies) {
    backend.answer("/api/auth/apple/web/start", FakeAnswer::json(200, startBody()));
    backend.answer("/api/auth/apple/web/status",
                   FakeAnswer::json(200, R"({"ok":true,"status":"complete","expires_at":7})"));
    backend.answer("/api/auth/logout", FakeAnswer::json(204, ""));
    // The invite code goes in with blanks, a line feed and small letters. The body check further
    // down expects "AB12C", so it is trimmed and upper-cased before sending.
    const auto start =
        await<AppleWebLoginStartResponse>([](auto done) { APIClient::startAppleWebLogin("  ab12c \n", done); });
    ASSERT_TRUE(start.ok());
    EXPECT_EQ(start.value().flowToken, "flow-1");
    // The default member of startBody, 1500, lies between the bounds 500 and 3000 and so comes
    // through unchanged.
    EXPECT_EQ(start.value().pollAfterMilliseconds, 1500);
    const auto status =
        await<AppleWebLoginStatusResponse>([](auto done) { APIClient::fetchAppleWebLoginStatus("flow-1", done); });
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value().status, AppleWebLoginState::complete);
    EXPECT_EQ(status.value().expiresAt, std::nullopt);  // a number is no expiry
    ASSERT_TRUE((await<std::monostate>([](auto done) { APIClient::logout(" tok ", done); }).ok()));

    // at(0) throws when nothing was recorded, so a request that never went out fails the test here
    // instead of reading past the end.
    const auto startReq = backend.requestsTo("/api/auth/apple/web/start").at(0);
    EXPECT_EQ(startReq.method, "POST");
    EXPECT_EQ(startReq.header("Content-Type"), "application/json");
    // Sign-in starts before there is a session, so no bearer token may be attached.
    EXPECT_EQ(startReq.header("Authorization"), std::nullopt);
    // Only the connection target is mapped to the double. The TLS handshake still names the
    // backend host, as it would against the real server.
    EXPECT_EQ(startReq.sni, APIClient::backendHost());
    const auto body = Json::parse(startReq.body);
    EXPECT_EQ(body.at("invite_code"), "AB12C");
    EXPECT_EQ(body.at("device_id"), deviceIdentifier());
    // Compares the whole object, so an additional member in the status request fails this too.
    EXPECT_EQ(Json::parse(backend.requestsTo("/api/auth/apple/web/status").at(0).body),
              Json({{"flow_token", "flow-1"}}));
    const auto logoutReq = backend.requestsTo("/api/auth/logout").at(0);
    EXPECT_EQ(logoutReq.method, "POST");
    // The token was passed as " tok "; the header must hold it without the blanks.
    EXPECT_EQ(logoutReq.header("Authorization"), "Bearer tok");
    // With no body there is nothing to describe, so sign-out sends no Content-Type.
    EXPECT_EQ(logoutReq.header("Content-Type"), std::nullopt);
    EXPECT_EQ(logoutReq.body, "");
}

// The token is later sent back by the status call, so the start call checks it as soon as it
// arrives and fails the sign-in instead of handing such a token on.
TEST_F(BackendCallsTest, FlowTokenWithAControlCharacterFailsTheSignInStart) {
    struct Case {
        const char* name;
        const char* jsonToken;  // as written in the answer's JSON
    };
    // Raw strings keep the backslashes, so the answer holds JSON escapes and is valid JSON; the
    // control character only appears once the string is decoded. Each one has text on both sides,
    // because at the ends trimming would remove it.
    const Case cases[] = {
        {"CR LF and a header", R"(abc\r\nX-Evil: 1)"},
        {"a lone line feed", R"(abc\ndef)"},
        {"NUL", R"(abc\u0000def)"},
        {"a tab inside", R"(abc\tdef)"},
        {"DEL", R"(abc\u007fdef)"},
        {"a C1 control", R"(abc\u0085def)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no poll_after_ms in this body. That is not what fails the call: the last answer
        // of this test lacks it too and is accepted.
        backend.answer("/api/auth/apple/web/start",
                       FakeAnswer::json(200, R"({"ok":true,"flow_token":")" + std::string(c.jsonToken) +
                                                 R"(","authorization_url":")" + kAppleURL +
                                                 R"(","expires_at":"2030-01-01T00:00:00Z"})"));
        const Outcome got = run(Call::start);
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.error, Code::appleLoginFailed);
    }
    // Blanks at the ends are trimmed as before: such a token is still taken.
    backend.answer("/api/auth/apple/web/start",
                   FakeAnswer::json(200, R"({"ok":true,"flow_token":" flow-2\r\n","authorization_url":")" +
                                             std::string(kAppleURL) + R"(","expires_at":"2030-01-01T00:00:00Z"})"));
    // Decoded, the token is " flow-2" followed by CR and LF. Trimming comes before the control
    // character check, so "flow-2" passes.
    EXPECT_TRUE(run(Call::start).ok);
}

TEST_F(BackendCallsTest, PollIntervalIsClampedAndAuthorizationURLChecked) {
    // Below 500 gives 500, above 3000 gives 3000, and a value between stays. A string is not read
    // as a number: "1500" in quotes gives 1000, the same default as a missing member.
    const std::vector<std::pair<std::string, std::int64_t>> polls = {{R"("poll_after_ms":100)", 500},
                                                                     {R"("poll_after_ms":10000)", 3000},
                                                                     {R"("poll_after_ms":1500)", 1500},
                                                                     {R"("poll_after_ms":"1500")", 1000},
                                                                     {R"("other":1)", 1000}};
    for (const auto& [member, expected] : polls) {
        // Each answer is used up by the one call that follows, so no value can carry over into the
        // next turn.
        backend.answerOnce("/api/auth/apple/web/start", FakeAnswer::json(200, startBody(kAppleURL, member)));
        const auto r = await<AppleWebLoginStartResponse>([](auto done) { APIClient::startAppleWebLogin("", done); });
        ASSERT_TRUE(r.ok()) << member;
        EXPECT_EQ(r.value().pollAfterMilliseconds, expected) << member;
    }
    // Near misses of the accepted address: a trailing slash, plain http, an explicit port even
    // though 443 is the https default, a fragment, and another host. The last entry shows that a
    // query of 3000 characters is no reason to refuse.
    const std::vector<std::pair<std::string, bool>> urls = {
        {"https://appleid.apple.com/auth/authorize/", false},
        {"http://appleid.apple.com/auth/authorize", false},
        {"https://appleid.apple.com:443/auth/authorize", false},
        {"https://appleid.apple.com/auth/authorize#x", false},
        {"https://evil.example/auth/authorize", false},
        {"https://appleid.apple.com/auth/authorize?" + std::string(3000, 'q'), true}};
    for (const auto& [url, passes] : urls) {
        backend.answerOnce("/api/auth/apple/web/start", FakeAnswer::json(200, startBody(url)));
        const auto r = await<AppleWebLoginStartResponse>([](auto done) { APIClient::startAppleWebLogin("", done); });
        EXPECT_EQ(r.ok(), passes) << url;
        // error() is asked for only where a failure is expected, since a successful result has no
        // error to read.
        if (!passes) {
            EXPECT_EQ(r.error().code(), Code::appleLoginFailed) << url;
        }
    }
}

// Decodes a good catalogue first, then an answer that is valid JSON but of the wrong shape.
TEST_F(BackendCallsTest, CatalogueDecodesFromTheAnswer) {
    backend.answerOnce("/api/hotwords/catalog", FakeAnswer::json(200, kCatalog));
    const auto r = await<PublishedIndustryCatalog>([](auto done) { APIClient::fetchHotwordCatalog("tok", done); });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().version, 3);
    EXPECT_EQ(r.value().packs.at(0).terms, std::vector<std::string>{"CT"});
    // An empty array parses, but the catalogue has to be an object, so this is badResponse and not
    // an empty catalogue.
    backend.answerOnce("/api/hotwords/catalog", FakeAnswer::json(200, "[]"));
    EXPECT_EQ((await<PublishedIndustryCatalog>([](auto done) { APIClient::fetchHotwordCatalog("tok", done); })
                   .error()
                   .code()),
              Code::badResponse);
    const auto req = backend.requestsTo("/api/hotwords/catalog").at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.header("Authorization"), "Bearer tok");
}

// All three variables name a local proxy address. A session that honoured any of them would
// connect there, and the double would not see the request.
TEST_F(BackendCallsTest, BearerRequestsIgnoreProxyVariables) {
    ScopedEnv https("https_proxy", "http://127.0.0.1:9");
    ScopedEnv upper("HTTPS_PROXY", "http://127.0.0.1:9");
    ScopedEnv all("ALL_PROXY", "http://127.0.0.1:9");
    // A fresh session reads the environment as it is now.
    platform::setBackendHttpTransport(
        std::make_shared<CurlHttpTransport>(doubleOptions(CurlHttpTransport::backendOptions())));
    // "x" is no date, yet it is expected back as it is: validateSession hands on the expiry text
    // without parsing it.
    backend.answerOnce("/api/auth/session", FakeAnswer::json(200, R"({"ok":true,"expires_at":"x"})"));
    const auto r = await<std::optional<std::string>>([](auto done) { APIClient::validateSession("tok", done); });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), "x");
    EXPECT_EQ(backend.requestsTo("/api/auth/session").at(0).header("Authorization"), "Bearer tok");
}

// The server's certificate is issued for another name than the one in the URL, which must end the
// exchange during the handshake.
TEST(BackendSessionTlsTest, CertificateForAnotherHostIsRefused) {
    FakeBackend impostor("other.quillon.test");
    CurlHttpTransport::Options o = CurlHttpTransport::backendOptions();
    // Sends connections for the backend host to the impostor, while the URL and the name to be
    // verified stay those of the backend.
    o.connectTo = {impostor.connectToEntry(std::string(APIClient::backendHost()))};
    // The impostor's own CA is trusted here, so the chain is accepted and only the host name is
    // left to cause the refusal.
    o.trustedCertificatesPem = impostor.trustedCertificatesPem();
    CurlHttpTransport session(o);
    std::promise<platform::HttpResult> result;
    platform::HttpRequest request;
    request.url = backendBaseURL() + "/health";
    auto task = session.start(request, [&](platform::HttpResult r) { result.set_value(std::move(r)); });
    // Blocks until the completion fills the promise; it has to run on another thread, as this one
    // does no other work meanwhile.
    const auto r = result.get_future().get();
    EXPECT_EQ(r.error, platform::HttpError::serverCertificateUntrusted);
    EXPECT_FALSE(r.response.has_value());
    // The handshake failed before any HTTP was sent, so the impostor has nothing on record.
    EXPECT_TRUE(impostor.requests().empty());
}

// Runs without the fixture, so it clears the shared double itself, before and after.
TEST(BackendSessionTlsTest, OversizedAnswersAreCut) {
    auto& backend = sharedDouble();
    backend.reset();
    // 4 * 1024 * 1024 + 1 is 4,194,305 bytes, a single byte above 4 MiB. The status is 200, so
    // size is the only thing wrong with it.
    backend.answerOnce("/big", FakeAnswer::json(200, std::string(4 * 1024 * 1024 + 1, 'x')));
    std::promise<platform::HttpResult> result;
    platform::HttpRequest request;
    request.url = backendBaseURL() + "/big";
    auto task = doubleBackendSession()->start(request, [&](platform::HttpResult r) { result.set_value(std::move(r)); });
    EXPECT_EQ(result.get_future().get().error, platform::HttpError::responseTooLarge);
    backend.reset();
}

// Sends `request` on `session` and waits for its result.
platform::HttpResult sendAndWait(platform::HttpTransport& session, const platform::HttpRequest& request) {
    // The completion writes to this local by reference, so the function may not return before
    // get() has seen the result. It does not run the main loop, which suits transports that
    // complete on a thread of their own.
    std::promise<platform::HttpResult> result;
    auto task = session.start(request, [&](platform::HttpResult r) { result.set_value(std::move(r)); });
    return result.get_future().get();
}

// Goes through both the backend and the general session, since each has its own options and both
// must refuse such a header.
TEST(BackendSessionTlsTest, HeaderWithALineBreakOrNulIsNeverSent) {
    auto& backend = sharedDouble();
    for (const auto& session : {doubleBackendSession(), doubleDefaultSession()}) {
        for (const auto& c : unsendableHeaders()) {
            SCOPED_TRACE(c.what);
            backend.reset();
            // A good answer stands ready, so a request that did go out would come back without an
            // error and fail the checks below.
            backend.answer("/api/auth/session", FakeAnswer::json(200, R"({"ok":true})"));
            platform::HttpRequest request;
            request.url = backendBaseURL() + "/api/auth/session";
            request.headers = {{c.name, c.value}};
            const auto r = sendAndWait(*session, request);
            // Leaves open which error is reported; what counts is that there is one, with no
            // response and no request.
            EXPECT_NE(r.error, platform::HttpError::none);
            EXPECT_FALSE(r.response.has_value());
            EXPECT_TRUE(backend.requests().empty());
        }
    }
    backend.reset();
}

TEST(BackendSessionTlsTest, BackendSessionSpeaksHttpsOnly) {
    LoopbackPort plain(true);
    CurlHttpTransport::Options o = CurlHttpTransport::backendOptions();
    // The entry reads host, port, target host, target port. Port 80 is what an http URL without a
    // port uses, so a connection attempt would end up at the local listener.
    o.connectTo = {std::string(APIClient::backendHost()) + ":80:127.0.0.1:" + plain.port};
    CurlHttpTransport session(o);
    platform::HttpRequest request;
    request.url = "http://" + std::string(APIClient::backendHost()) + "/api/auth/session";
    // Keeps the test short should the request go out after all, since the listener is not an HTTP
    // server that would answer.
    request.timeout = Millis{1000};
    request.setHeader("Authorization", "Bearer tok");
    const auto r = sendAndWait(session, request);
    EXPECT_EQ(r.error, platform::HttpError::unsupportedUrl);
    // The refusal has to come before connecting, so the bearer token never travels in clear text.
    EXPECT_FALSE(plain.someoneConnected());
}

// The request body holds dictated text, so a redirect must not carry it to another host. The 3xx
// is given back to the caller as the answer.
TEST(BackendSessionTlsTest, GeneralSessionFollowsNoRedirectSoTheBodyStaysWithTheConfiguredHost) {
    FakeBackend configured("chat.quillon.test");
    FakeBackend elsewhere("elsewhere.quillon.test");
    CurlHttpTransport::Options o = CurlHttpTransport::defaultOptions();
    // Both names are mapped to local doubles, so following the redirect would lead to `elsewhere`
    // and not out to the network.
    o.connectTo = {configured.connectToEntry("chat.quillon.test"), elsewhere.connectToEntry("elsewhere.quillon.test")};
    o.trustedCertificatesPem = configured.trustedCertificatesPem();
    CurlHttpTransport session(o);
    struct Case {
        const char* name;
        int status;
        std::string location;
    };
    // 307 and 308 ask a client to repeat the same method and body at the new address, which would
    // hand over the text. With 302, clients commonly switch to GET, and that must not happen here
    // either.
    const Case cases[] = {
        {"307 to another host", 307, "https://elsewhere.quillon.test/v1/chat"},
        {"308 to another host", 308, "https://elsewhere.quillon.test/v1/chat"},
        {"302 to another host", 302, "https://elsewhere.quillon.test/v1/chat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both doubles are cleared on each turn, so the count of one request below belongs to this
        // case alone.
        configured.reset();
        elsewhere.reset();
        FakeAnswer moved = FakeAnswer::json(c.status, "");
        moved.headers = {{"Location", c.location}};
        configured.answer("/v1/chat", moved);
        elsewhere.answer("/v1/chat", FakeAnswer::json(200, R"({"choices":[]})"));
        platform::HttpRequest request;
        request.method = "POST";
        request.url = "https://chat.quillon.test/v1/chat";
        request.setHeader("Content-Type", "application/json");
        request.body = R"({"messages":[{"role":"user","content":"dictated text"}]})";
        const auto r = sendAndWait(session, request);
        // The response is dereferenced on the next line, so the test has to stop here when there
        // is none.
        ASSERT_TRUE(r.response.has_value());
        EXPECT_EQ(r.response->status, c.status);  // the redirect is the answer
        EXPECT_EQ(configured.requestsTo("/v1/chat").size(), 1u);
        EXPECT_TRUE(elsewhere.requests().empty());
    }
}

}  // namespace
}  // namespace quillon::test
