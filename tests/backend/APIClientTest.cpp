// The base-URL rule, the request builders and the error envelope: pure tables, no server.
#include <gtest/gtest.h>

#include "backend/APIClient.h"
#include "support/TempHome.h"

namespace quillon::test {
namespace {

using Code = APIClientError::Code;

// Checks how APIClient turns a configured base URL and a token into requests, and a backend answer
// into an error code. The fixture writes the base URL into the temporary home's bundle info, and
// APIClient reads it from there on each call, so one test can change the setting several times.
// The tests that need no setting use plain TEST and skip the fixture.
class APIClientTest : public TempHomeTest {
protected:
    std::string host() const { return std::string(APIClient::backendHost()); }
    void setBase(const std::string& value) { home.bundleInfo().set("QuillonBackendBaseURL", value); }

    // Turns the throwing call into a value the table can compare: nothing means the base URL was
    // accepted. Only APIClientError is caught, so an exception of another type still fails the
    // test.
    std::optional<Code> baseError() {
        try {
            (void)APIClient::configuredBaseURL();
            return std::nullopt;
        } catch (const APIClientError& e) {
            return e.code();
        }
    }
};

TEST_F(APIClientTest, BaseURLRule) {
    std::string upperHost = host();
    // The cast keeps toupper defined: a negative char passed as int would be undefined behaviour.
    for (auto& c : upperHost) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Blanks around the value, the case of scheme and host, and one trailing slash are tolerated.
    // Anything else beyond scheme and host is refused, even a port that changes nothing (":443")
    // or an empty one (":"). The row that appends a suffix to the host would pass if the host were
    // only compared as a prefix.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://" + host(), true},
        {"https://" + host() + "/", true},
        {"HTTPS://" + host(), true},
        {"https://" + upperHost, true},
        {"  https://" + host() + "  ", true},
        {"https://" + host() + "\n", true},
        {"http://" + host(), false},
        {"https://" + host() + ":443", false},
        {"https://" + host() + ":", false},
        {"https://" + host() + "/api", false},
        {"https://" + host() + "/?a=1", false},
        {"https://" + host() + "/#top", false},
        {"https://user@" + host(), false},
        {"https://user:pw@" + host(), false},
        {"https://evil.example", false},
        {"https://" + host() + ".evil.example", false},
        {"", false},
        {"   ", false},
        {"https://exa mple.com", false},
    };
    for (const auto& [value, allowed] : cases) {
        setBase(value);
        EXPECT_EQ(baseError(), allowed ? std::nullopt : std::optional(Code::invalidBackendConfiguration))
            << "[" << value << "]";
    }
    // A missing key is a different input from the empty string in the table, and must give the
    // same error.
    home.bundleInfo().erase("QuillonBackendBaseURL");
    EXPECT_EQ(baseError(), Code::invalidBackendConfiguration);
}

TEST_F(APIClientTest, EndpointURLJoinsPathPieces) {
    // The base rule accepts both spellings, so the slash at the end of the second must not show up
    // doubled in the joined URL.
    for (const std::string& base : {"https://" + host(), "https://" + host() + "/"}) {
        setBase(base);
        EXPECT_EQ(APIClient::endpointURL("/api/auth/session").text(), "https://" + host() + "/api/auth/session");
        EXPECT_EQ(APIClient::endpointURL("api/auth/session").text(), "https://" + host() + "/api/auth/session");
        // Empty pieces are dropped: "//api//polish/" splits into "api" and "polish", so the
        // doubled and the trailing slashes are gone from the result.
        EXPECT_EQ(APIClient::endpointURL("//api//polish/").text(), "https://" + host() + "/api/polish");
        // A piece is one path component: what would end the path is escaped.
        EXPECT_EQ(APIClient::endpointURL("/a b/c?d#e%").text(), "https://" + host() + "/a%20b/c%3Fd%23e%25");
    }
}

TEST_F(APIClientTest, AuthorizedRequestChecksTheTokenFirst) {
    // A plain http base is invalid, which makes the order of checks visible: with a blank token
    // both checks would fail, and the token's error has to win. The later call with "tok" gets
    // past the token check and meets the base error.
    setBase("http://" + host());
    for (const char* token : {"", "   ", "\n\t"}) {
        try {
            (void)APIClient::authorizedRequest("/api/auth/session", token);
            // ADD_FAILURE records the failure without leaving the test, so the remaining tokens
            // are still tried.
            ADD_FAILURE() << "no throw";
        } catch (const APIClientError& e) {
            EXPECT_EQ(e.code(), Code::unauthorized);
        }
    }
    try {
        (void)APIClient::authorizedRequest("/api/auth/session", "tok");
        ADD_FAILURE() << "no throw";
    } catch (const APIClientError& e) {
        EXPECT_EQ(e.code(), Code::invalidBackendConfiguration);
    }
    setBase("https://" + host());
    // The token is trimmed before it enters the header, so "  tok \n" is sent as "Bearer tok" with
    // no line break.
    const auto r = APIClient::authorizedRequest("/api/auth/session", "  tok \n");
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.timeout, Millis{60000});
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_FALSE(r.body.has_value());
}

TEST_F(APIClientTest, PrewarmAndWebSocketBuilders) {
    setBase("https://" + host());
    const auto prewarm = APIClient::polishPrewarmRequest(" tok ");
    EXPECT_EQ(prewarm.method, "POST");
    EXPECT_EQ(prewarm.body, "{}");
    EXPECT_EQ(prewarm.body->size(), 2u);
    EXPECT_EQ(prewarm.header("Content-Type"), "application/json");
    EXPECT_EQ(prewarm.timeout, Millis{8000});
    EXPECT_EQ(prewarm.url, "https://" + host() + "/api/polish/prewarm");

    // Host and path are joined as for the other requests, but the https scheme becomes wss. The
    // timeout is its own too: 12 s here, 8 s for the prewarm and 60 s for a plain authorized
    // request.
    const auto ws = APIClient::webSocketRequest("/api/asr/stream", "  tok  ");
    EXPECT_EQ(ws.url, "wss://" + host() + "/api/asr/stream");
    EXPECT_EQ(ws.timeout, Millis{12000});
    EXPECT_EQ(ws.header("Authorization"), "Bearer tok");
    EXPECT_FALSE(ws.body.has_value());
    EXPECT_THROW((void)APIClient::webSocketRequest("/api/asr/stream", " "), APIClientError);
}

// A known code in the envelope decides first, whatever the status: AUTH_REQUIRED with 200 is still
// unauthorized. Codes are matched case-sensitively, and an "error" that is a string rather than an
// object counts as no code. Then the status decides: 401 is unauthorized, 500 and 503 are
// serviceUnavailable, while 499 is still badResponse.
TEST(APIClientEnvelopeTest, MapBackendError) {
    struct Case {
        std::optional<std::string> body;
        int status;
        Code expected;
    };
    const std::vector<Case> cases = {
        {R"({"error":{"code":"SESSION_EXPIRED"}})", 500, Code::unauthorized},
        {R"({"error":{"code":"AUTH_REQUIRED"}})", 200, Code::unauthorized},
        {R"({"error":{"code":"session_expired"}})", 400, Code::badResponse},
        {R"({"error":{"code":"OTHER"}})", 404, Code::badResponse},
        {std::nullopt, 401, Code::unauthorized},
        {"not json", 503, Code::serviceUnavailable},
        {R"({"error":{"message":"no code"}})", 400, Code::badResponse},
        {R"({"error":{"message":"no code"}})", 401, Code::unauthorized},
        {R"({"error":"SESSION_EXPIRED"})", 500, Code::serviceUnavailable},
        {"{}", 499, Code::badResponse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(APIClient::mapBackendError(c.body, c.status).code(), c.expected)
            << c.body.value_or("<none>") << " " << c.status;
}

// These texts reach the user through AuthStore's errorMessage, and AuthStoreTest compares some of
// them literally, so a changed wording has to be changed there as well.
TEST(APIClientErrorTest, MessagesAndEquality) {
    EXPECT_EQ(APIClientError(Code::unauthorized).message(), "登录已失效，请重新登录");
    EXPECT_EQ(APIClientError(Code::appleLoginFailed).message(), "Apple 登录未通过，请重新尝试");
    EXPECT_EQ(APIClientError(Code::serviceUnavailable).message(), "暂时无法连接 Quillon 服务，请稍后再试");
    EXPECT_EQ(APIClientError(Code::badResponse).message(), "Quillon 服务返回异常，请稍后再试");
    EXPECT_EQ(APIClientError(Code::invalidBackendConfiguration).message(), "Quillon 服务地址配置无效");
    EXPECT_EQ(APIClientError(Code::badResponse), APIClientError(Code::badResponse));
}

TEST(UrlTest, ParsesComponentsWithoutResolving) {
    const auto u = Url::parse("https://u:p@h.example:8443/a/b?q=1#f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->user, "u");
    EXPECT_EQ(u->password, "p");
    EXPECT_EQ(u->host, "h.example");
    // The port stays text, as written in the URL, and is not turned into a number.
    EXPECT_EQ(u->port, "8443");
    EXPECT_EQ(u->path, "/a/b");
    EXPECT_EQ(u->query, "q=1");
    EXPECT_EQ(u->fragment, "f");
    EXPECT_EQ(u->text(), "https://u:p@h.example:8443/a/b?q=1#f");
    // In order: a blank in the host, a broken percent escape, a letter in the port, a raw quote in
    // the path, and a blank in the scheme.
    for (const char* bad : {"https://a b", "https://h/%zz", "https://h:80x", "https://h/\"x\"", "ht tp://h"})
        EXPECT_FALSE(Url::parse(bad)) << bad;
}

}  // namespace
}  // namespace quillon::test
