// The signed-in session on the simulated Keychain and HTTP session with a virtual clock.
#include <gtest/gtest.h>

#include "backend/AuthStore.h"
#include "backend/NotificationNames.h"
#include "backend/SessionExpiredError.h"
#include "base/Json.h"
#include "base/NotificationCenter.h"
#include "platform/sim/SimHttpTransport.h"
#include "platform/sim/SimUrlOpener.h"
#include "storage/AppLog.h"
#include "support/TempHome.h"

namespace quillon::test {
namespace {

using platform::sim::SimHttpTransport;
using Op = platform::sim::SimKeychain::Op;

// The paths double as keys of the simulated transport: answers are scripted, held requests
// completed and sent requests counted by path.
constexpr const char* kStart = "/api/auth/apple/web/start";
constexpr const char* kStatus = "/api/auth/apple/web/status";
constexpr const char* kSession = "/api/auth/session";
constexpr const char* kLogout = "/api/auth/logout";
// Sent in the start answer and expected back unchanged at the URL opener, query included.
constexpr const char* kAppleURL = "https://appleid.apple.com/auth/authorize?client_id=quillon&state=s1";

// Drives AuthStore through restore, sign-in, background check and logout without network, browser
// or real time. The constructor installs the simulated transport and opener before a store exists.
// A test then puts a Keychain item if it needs one, calls makeStore, scripts answers and advances
// the loop, which makes polls fall due. A request with no scripted answer stays held until
// completeHeld answers it, and that is how late answers are produced. Results are read from the
// store's observable values, the Keychain item, the requests sent and the notification counters.
class AuthStoreTest : public TempHomeTest {
public:  // the case tables drive the fixture from lambdas
    AuthStoreTest() {
        // Without a base URL that passes the configuration rule no request could be built, and
        // every sign-in would fail before reaching the transport.
        home.bundleInfo().set("QuillonBackendBaseURL", "https://" + std::string(APIClient::backendHost()));
        platform::setBackendHttpTransport(http);
        platform::setUrlOpener(opener);
        // Counting both notifications lets tests tell a logout by the user from a session that is
        // merely cleared: the latter leaves willLogoutCount at 0.
        willLogout = NotificationCenter::defaultCenter().addObserver(
            NotificationName::authWillLogout, [this](const Notification&) { ++willLogoutCount; });
        didLogin = NotificationCenter::defaultCenter().addObserver(NotificationName::authDidLogin,
                                                                   [this](const Notification&) { ++didLoginCount; });
    }
    // Drops the store that makeStore registered as shared, so the next test does not inherit it. A
    // derived destructor runs before its base's, so the temporary home still exists at this point.
    ~AuthStoreTest() override { AuthStore::resetSharedForTesting(); }

    // The Keychain item has to be in place before this call, because restore() reads it here. When
    // a session is found, restore() also sends the background check, which stays held unless an
    // answer for kSession was scripted. Registering the store as shared lets code that is given no
    // store, such as handleBackendSessionExpiry, reach it.
    std::shared_ptr<AuthStore> makeStore() {
        auto s = std::make_shared<AuthStore>();
        s->restore();
        AuthStore::resetSharedForTesting(s);
        return s;
    }
    // Writes the raw bytes past AuthStore, so a test can store data that the store itself would
    // not write, such as a bare token or invalid UTF-8.
    void putItem(const std::string& data) {
        home.keychain().put(std::string(AuthStore::kKeychainService), std::string(AuthStore::kKeychainAccount), data);
    }
    std::optional<std::string> item() {
        return home.keychain().item(std::string(AuthStore::kKeychainService), std::string(AuthStore::kKeychainAccount));
    }
    // Counts the removals since the last clearCalls(); each comparison adds 0 or 1.
    std::size_t removals() {
        std::size_t n = 0;
        for (const auto& c : home.keychain().calls()) n += c.op == Op::remove;
        return n;
    }
    // Based on the shared virtual clock, so an expiry made here comes closer only when the loop is
    // advanced.
    std::string inFuture(Millis d) { return iso8601(Clock::shared().wallNow() + d); }
    // Queues one answer for one request to the path. Several answers for the same path are used in
    // the order they were scripted, so a test scripts one per expected poll.
    void script(const char* path, int status, std::string body) {
        http->script(path, SimHttpTransport::answer(status, std::move(body)));
    }
    // The flow token given here is also what the store keeps as session token once the status is
    // "complete". The default poll interval of 1000 ms matches the step of nextPoll(); a test with
    // another interval has to advance the loop itself.
    std::string startAnswer(const std::string& expiresAt, int pollMs = 1000) {
        return R"({"ok":true,"flow_token":"flow-secret-7","authorization_url":")" + std::string(kAppleURL) +
               R"(","expires_at":")" + expiresAt + R"(","poll_after_ms":)" + std::to_string(pollMs) + "}";
    }
    // The extra text goes in just before the closing brace, so it must start with its own comma,
    // as in ,"expires_at":"2031-01-01T00:00:00Z".
    static std::string status(const std::string& s, const std::string& extra = "") {
        return R"({"ok":true,"status":")" + s + "\"" + extra + "}";
    }
    // Starts a sign-in whose start answer arrives at once; returns after the page opened.
    void beginSignIn(Millis window = Millis{120000}) {
        // Scripted before the sign-in starts, since a request that finds no answer would be held
        // and the page would not open. The window becomes the expires_at of the start answer and
        // so the deadline for polling.
        script(kStart, 200, startAnswer(inFuture(window)));
        store->signInWithApple("");
        home.loop().runUntilIdle();
    }
    // Lets the next poll fall due and run.
    void nextPoll() { home.loop().advance(Millis{1000}); }
    // This and keychain() give the table lambdas, which only hold a reference to the fixture, a
    // way to the loop and the Keychain of the temporary home.
    void runIdle() { home.loop().runUntilIdle(); }
    platform::sim::SimKeychain& keychain() { return home.keychain(); }

    // Shared with the platform layer: the constructor installs the same object that the tests
    // script and inspect.
    std::shared_ptr<SimHttpTransport> http = std::make_shared<SimHttpTransport>();
    std::shared_ptr<platform::sim::SimUrlOpener> opener = std::make_shared<platform::sim::SimUrlOpener>();
    std::shared_ptr<AuthStore> store;
    int willLogoutCount = 0, didLoginCount = 0;
    ObserverToken willLogout, didLogin;
};

// Each row stores an item, restores a fresh store and checks three things: the session in memory,
// whether the item is still there, and whether a background check went out. Data that was read but
// gives no usable token is deleted. An expiry that does not parse does not cost the user the
// session.
TEST_F(AuthStoreTest, RestoreVariants) {
    using R = platform::Keychain::ReadStatus;
    struct Case {
        const char* what;
        std::optional<std::string> data;  // nothing: no item
        std::optional<R> fault;
        bool signedIn;
        std::optional<std::string> token;
        bool itemRemains;
    };
    // 1'900'000'000 seconds after the Unix epoch is 2030-03-17T17:46:40Z. The virtual clock has to
    // stand before that and after the 2020 date of the expired row.
    const std::string future = iso8601(WallTime{std::chrono::seconds{1'900'000'000}});
    const std::vector<Case> cases = {
        {"credential", R"({"token":" t1 ","expiresAt":")" + future + "\"}", {}, true, "t1", true},
        {"bare token with blanks", "  bare-token \n", {}, true, "bare-token", true},
        {"expired", R"({"token":"t1","expiresAt":"2020-01-01T00:00:00Z"})", {}, false, {}, false},
        {"expiry that does not parse", R"({"token":"t1","expiresAt":"soon"})", {}, true, "t1", true},
        {"blank token", R"({"token":"   "})", {}, false, {}, false},
        {"not UTF-8", std::string("\xff\xfe", 2), {}, false, {}, false},
        // A token travels in a header line: one with a control character is never taken.
        {"credential with a line break", R"({"token":"abc\r\nX-Evil: 1"})", {}, false, {}, false},
        {"credential with NUL", R"({"token":"abc\u0000def"})", {}, false, {}, false},
        {"bare token with a line break", "abc\r\nX-Evil: 1", {}, false, {}, false},
        {"no item", std::nullopt, {}, false, {}, false},
        // A keyring that cannot be read now says nothing about the item: it stays.
        {"unreadable", R"({"token":"t1"})", R::cannotRead, false, {}, true},
    };
    for (const auto& c : cases) {
        // The shared store and the item of the row before must be gone, or a row without data
        // would restore its predecessor's session.
        AuthStore::resetSharedForTesting();
        home.keychain().remove(std::string(AuthStore::kKeychainService), std::string(AuthStore::kKeychainAccount));
        if (c.data) putItem(*c.data);
        home.keychain().setReadFault(c.fault);
        // Comes after the loop's own remove above, so that removals() counts only what the restore
        // does.
        home.keychain().clearCalls();
        // The transport lives through all rows and keeps their requests, so only the difference to
        // this count belongs to the current row.
        const std::size_t requestsBefore = http->requestsTo(kSession).size();
        store = makeStore();
        home.keychain().setReadFault(std::nullopt);
        EXPECT_EQ(store->isAuthenticated.get(), c.signedIn) << c.what;
        EXPECT_EQ(store->sessionToken(), c.token) << c.what;
        EXPECT_EQ(item().has_value(), c.itemRemains) << c.what;
        // With nothing stored or nothing readable, not even an attempt to delete may be made. The
        // check on the item alone would miss a pointless delete where there is no item.
        if (!c.data || c.fault) {
            EXPECT_EQ(removals(), 0u) << c.what;
        }
        // The background check runs exactly when a session was restored, with its token.
        const auto checks = http->requestsTo(kSession);
        // Fatal on purpose: the next check calls back(), which needs at least one request.
        ASSERT_EQ(checks.size(), requestsBefore + (c.signedIn ? 1 : 0)) << c.what;
        if (c.signedIn) {
            EXPECT_EQ(checks.back().header("Authorization"), "Bearer " + *c.token) << c.what;
        }
    }
}

// Only the 401 ends the session. A server error or a lost connection says nothing about the token,
// so the user stays signed in with the old expiry. A success without expires_at leaves the known
// expiry alone instead of erasing it.
TEST_F(AuthStoreTest, BackgroundCheckOutcomes) {
    struct Case {
        const char* what;
        platform::HttpResult answer;
        bool signedIn;
        std::optional<std::string> expiry;
    };
    const std::vector<Case> cases = {
        {"server error keeps", SimHttpTransport::answer(500), true, "2030-01-01T00:00:00Z"},
        {"no connection keeps", SimHttpTransport::failure(platform::HttpError::cannotConnectToHost), true,
         "2030-01-01T00:00:00Z"},
        {"401 clears", SimHttpTransport::answer(401), false, std::nullopt},
        {"success with expiry updates",
         SimHttpTransport::answer(200, R"({"ok":true,"expires_at":"2031-05-05T00:00:00Z"})"), true,
         "2031-05-05T00:00:00Z"},
        {"success without expiry keeps", SimHttpTransport::answer(200, R"({"ok":true})"), true, "2030-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        AuthStore::resetSharedForTesting();
        putItem(R"({"token":"t1","expiresAt":"2030-01-01T00:00:00Z"})");
        store = makeStore();
        // Answers the check that makeStore() sent. A false result would mean none was held, and
        // the rest of the row would prove nothing.
        ASSERT_TRUE(http->completeHeld(kSession, c.answer)) << c.what;
        home.loop().runUntilIdle();
        EXPECT_EQ(store->isAuthenticated.get(), c.signedIn) << c.what;
        EXPECT_EQ(store->sessionExpiresAt(), c.expiry) << c.what;
        if (c.signedIn) {
            // Reads the credential back from the Keychain, so that the stored expiry is shown to
            // follow the one in memory; otherwise a restart would bring back the old date.
            const auto stored = AuthSessionCredential::fromJson(item().value_or(""));
            ASSERT_TRUE(stored) << c.what;
            EXPECT_EQ(stored->expiresAt, c.expiry) << c.what;
        } else {
            EXPECT_FALSE(item()) << c.what;
        }
    }
}

TEST_F(AuthStoreTest, LateCheckAnswersChangeNothing) {
    putItem("t1");
    store = makeStore();
    store->logout();
    // The check was sent before the logout and succeeds after it. Taking its answer would write a
    // credential for a session the user has ended.
    ASSERT_TRUE(http->completeHeld(kSession, SimHttpTransport::answer(200, R"({"ok":true,"expires_at":"x"})")));
    home.loop().runUntilIdle();
    EXPECT_FALSE(store->isAuthenticated.get());
    EXPECT_FALSE(item());

    // Signed in again with another token: a 401 for the old one must not sign it out.
    putItem("t1");
    store = makeStore();
    // Signs in over the restored session while the check for "t1" is still held, so the later 401
    // belongs to a token that is no longer the current one.
    beginSignIn();
    script(kStatus, 200, status("complete"));
    nextPoll();
    home.loop().runUntilIdle();
    ASSERT_EQ(store->sessionToken(), "flow-secret-7");
    ASSERT_TRUE(http->completeHeld(kSession, SimHttpTransport::answer(401)));
    home.loop().runUntilIdle();
    EXPECT_TRUE(store->isAuthenticated.get());
}

TEST_F(AuthStoreTest, FullSignInStoresTheFlowTokenAndNeverLogsIt) {
    store = makeStore();
    // Capturing starts before the sign-in so that whatever the flow writes to stderr is searched
    // for the token at the end.
    testing::internal::CaptureStderr();
    script(kStart, 200, startAnswer(inFuture(Millis{120000}), 1500));
    store->signInWithApple("  abc ");
    EXPECT_TRUE(store->isLoading.get());
    home.loop().runUntilIdle();
    ASSERT_EQ(opener->opened(), std::vector<std::string>{kAppleURL});
    script(kStatus, 200, status("pending"));
    // The server asked for 1500 ms between polls: at 1499 ms nothing may have been sent, and one
    // more millisecond brings the first status request.
    home.loop().advance(Millis{1499});
    EXPECT_TRUE(http->requestsTo(kStatus).empty());
    home.loop().advance(Millis{1});
    ASSERT_EQ(http->requestsTo(kStatus).size(), 1u);
    EXPECT_EQ(Json::parse(*http->requestsTo(kStatus)[0].body), Json({{"flow_token", "flow-secret-7"}}));
    script(kStatus, 200, status("complete", R"(,"expires_at":"2031-01-01T00:00:00Z")"));
    // The second poll falls due one full interval after the pending answer and finds the
    // "complete" scripted just above.
    home.loop().advance(Millis{1500});
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(store->isLoading.get());
    EXPECT_TRUE(store->isAuthenticated.get());
    EXPECT_EQ(store->sessionToken(), "flow-secret-7");
    EXPECT_EQ(store->sessionExpiresAt(), "2031-01-01T00:00:00Z");
    EXPECT_EQ(didLoginCount, 1);
    EXPECT_EQ(AuthSessionCredential::fromJson(item().value_or(""))->token, "flow-secret-7");
    // Nothing further is polled once the sign-in completed.
    home.loop().advance(Millis{10000});
    // The 10000 ms would have room for six more polls at 1500 ms, so a chain that went on would
    // show up in the count.
    EXPECT_EQ(http->requestsTo(kStatus).size(), 2u);

    // Logging out before the log is read puts the lines written by the logout under the same
    // search.
    store->logout();
    const std::string log = readText(home.root() + "/quillon.log");
    EXPECT_EQ(log.find("flow-secret-7"), std::string::npos);
    EXPECT_EQ(err.find("flow-secret-7"), std::string::npos);
}

// Each row makes the sign-in fail at another stage, from the start request to saving the
// credential. All must end alike: loading over, no session, and a message for the user. Loading
// left on would block further attempts, since a sign-in does nothing while another is running.
TEST_F(AuthStoreTest, SignInFailures) {
    struct Case {
        const char* what;
        std::function<void(AuthStoreTest&)> act;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"start refused",
         [](AuthStoreTest& t) {
             t.script(kStart, 503, "");
             t.store->signInWithApple("");
             t.runIdle();
         },
         "暂时无法连接 Quillon 服务，请稍后再试"},
        {"page not opened",
         [](AuthStoreTest& t) {
             t.opener->setAccepts(false);
             t.beginSignIn();
         },
         "无法打开 Apple 登录页面，请稍后再试"},
        {"status failed",
         [](AuthStoreTest& t) {
             t.beginSignIn();
             t.script(kStatus, 200, status("failed"));
             t.nextPoll();
         },
         "Apple 登录未完成，请重新尝试"},
        {"status expired",
         [](AuthStoreTest& t) {
             t.beginSignIn();
             t.script(kStatus, 200, status("expired"));
             t.nextPoll();
         },
         "Apple 登录已超时，请重新尝试"},
        {"pending past the deadline",
         [](AuthStoreTest& t) {
             // Polls run at 1000 and 2000 ms, and the second pending answer already ends the
             // sign-in; the loop is not advanced as far as 2500 ms.
             t.beginSignIn(Millis{2500});
             t.script(kStatus, 200, status("pending"));
             t.script(kStatus, 200, status("pending"));
             t.nextPoll();
             t.nextPoll();
         },
         "Apple 登录已超时，请重新尝试"},
        {"flow token with a line break",
         [](AuthStoreTest& t) {
             // The JSON escapes become a real line break when parsed. The flow token would later
             // serve as session token in a header line, so it is refused with the start answer,
             // before a page is opened or a poll is sent.
             t.script(kStart, 200,
                      R"({"ok":true,"flow_token":"abc\r\nX-Evil: 1","authorization_url":")" + std::string(kAppleURL) +
                          R"(","expires_at":")" + t.inFuture(Millis{120000}) + "\"}");
             t.store->signInWithApple("");
             t.runIdle();
         },
         "Apple 登录未通过，请重新尝试"},
        {"credential not saved by a keyring that is there",
         [](AuthStoreTest& t) {
             t.beginSignIn();
             // Set only after the start, so the flow gets as far as "complete" and fails at
             // saving. The backend's consent is not enough: without a stored credential the user
             // is not signed in.
             t.keychain().setStoreFails(true);
             t.script(kStatus, 200, status("complete"));
             t.nextPoll();
         },
         "登录凭据保存失败，请稍后再试"},
    };
    for (const auto& c : cases) {
        // Undoes what the rows for the refused page and the failed save switch on, so that no row
        // depends on its place in the table.
        opener->setAccepts(true);
        home.keychain().setStoreFails(false);
        AuthStore::resetSharedForTesting();
        store = makeStore();
        c.act(*this);
        EXPECT_FALSE(store->isLoading.get()) << c.what;
        EXPECT_FALSE(store->isAuthenticated.get()) << c.what;
        EXPECT_EQ(store->errorMessage.get(), std::optional<std::string>(c.message)) << c.what;
    }
    // Checked once for the whole table: none of the failures may announce a login.
    EXPECT_EQ(didLoginCount, 0);
}

TEST_F(AuthStoreTest, WithoutAKeyringSignInSaysWhatItNeedsAndWorksOnceOneIsThere) {
    store = makeStore();
    beginSignIn();
    keychain().setLocked(true);  // no Secret Service running, or its keyring locked
    script(kStatus, 200, status("complete"));
    nextPoll();
    EXPECT_FALSE(store->isAuthenticated.get());
    EXPECT_EQ(store->errorMessage.get(),
              std::optional<std::string>("登录凭据无法保存：需要一个正在运行且已解锁的密钥环（如 GNOME Keyring 或 "
                                         "KWallet）。请启动并解锁密钥环后再登录"));
    EXPECT_FALSE(item());

    // The same store is used again, which shows that the failed attempt left nothing behind to
    // block a new one, and that success clears the old message.
    keychain().setLocked(false);
    beginSignIn();
    script(kStatus, 200, status("complete"));
    nextPoll();
    EXPECT_TRUE(store->isAuthenticated.get());
    EXPECT_EQ(store->errorMessage.get(), std::nullopt);
    EXPECT_TRUE(item());
}

// An expires_at that cannot be parsed does not stop the sign-in; the deadline becomes 300 s
// instead. With polls every second, the 299th pending answer at 299 s keeps it going and the 300th
// at 300 s ends it.
TEST_F(AuthStoreTest, UnparseableExpiryGivesFiveMinutes) {
    store = makeStore();
    script(kStart, 200, startAnswer("whenever"));
    store->signInWithApple("");
    home.loop().runUntilIdle();
    // All answers are queued in advance because the single advance below runs the 299 polls in one
    // go. A poll without an answer would be held and the chain would stop there.
    for (int i = 0; i < 299; ++i) script(kStatus, 200, status("pending"));
    home.loop().advance(Millis{299000});
    EXPECT_TRUE(store->isLoading.get());
    script(kStatus, 200, status("pending"));
    home.loop().advance(Millis{1000});
    EXPECT_FALSE(store->isLoading.get());
    EXPECT_EQ(store->errorMessage.get(), std::optional<std::string>("Apple 登录已超时，请重新尝试"));
}

TEST_F(AuthStoreTest, FailureAllowance) {
    store = makeStore();
    beginSignIn();
    // Three failures, then pending: polling goes on and the allowance is back to three.
    for (int i = 0; i < 3; ++i) script(kStatus, 500, "");
    script(kStatus, 200, status("pending"));
    // Four polls use up the three failures and the pending answer. Had the pending answer not
    // restored the allowance, the next failure would already end the sign-in.
    for (int i = 0; i < 4; ++i) nextPoll();
    EXPECT_TRUE(store->isLoading.get());
    // Four in a row: the fourth's message.
    for (int i = 0; i < 3; ++i) script(kStatus, 500, "");
    // An answer with status 200 but "ok":false counts as a failure as well. Its message differs
    // from that of the 500s, so the check below shows that the last failure's text is the one
    // reported.
    script(kStatus, 200, R"({"ok":false})");
    for (int i = 0; i < 4; ++i) nextPoll();
    EXPECT_FALSE(store->isLoading.get());
    EXPECT_EQ(store->errorMessage.get(), std::optional<std::string>("Apple 登录未通过，请重新尝试"));
    // Four polls in each of the two rounds, and none after the sign-in ended.
    EXPECT_EQ(http->requestsTo(kStatus).size(), 8u);

    // A failure past the deadline while allowance is left ends with the time-out message.
    store->clearErrorMessage();
    // A new sign-in has a full allowance, so its single failure, at the 2000 ms poll, cannot end
    // it by count. Only the deadline can, and the time-out text must replace the text of the 500.
    beginSignIn(Millis{2500});
    script(kStatus, 200, status("pending"));
    script(kStatus, 500, "");
    nextPoll();
    nextPoll();
    EXPECT_EQ(store->errorMessage.get(), std::optional<std::string>("Apple 登录已超时，请重新尝试"));
}

TEST_F(AuthStoreTest, SecondSignInWhileRunningDoesNothing) {
    store = makeStore();
    store->signInWithApple("");  // start answer held
    // The id must survive the second call: a new one would mark the running attempt as outdated,
    // and its answer would be dropped.
    const Uuid generation = store->appleWebLoginGeneration();
    store->signInWithApple("");
    EXPECT_EQ(http->requestsTo(kStart).size(), 1u);
    EXPECT_EQ(store->appleWebLoginGeneration(), generation);
}

// Logs out while a status request is under way. The answer that arrives afterwards says
// "complete", and it must neither sign the user in nor bring on another poll.
TEST_F(AuthStoreTest, LogoutDuringPollingStopsTheChain) {
    putItem("old-token");
    store = makeStore();
    beginSignIn();
    nextPoll();                        // status request held
    // Counted before the logout, because the logout sends a request of its own that nobody
    // answers.
    ASSERT_EQ(http->heldCount(), 2u);  // the session check and the status request
    store->logout();
    EXPECT_EQ(willLogoutCount, 1);
    EXPECT_FALSE(store->isLoading.get());
    const auto logoutRequests = http->requestsTo(kLogout);
    ASSERT_EQ(logoutRequests.size(), 1u);
    // The logout goes out with the token of the restored session. The flow token has not become a
    // session token yet, as no "complete" was received.
    EXPECT_EQ(logoutRequests[0].header("Authorization"), "Bearer old-token");
    ASSERT_TRUE(http->completeHeld(kStatus, SimHttpTransport::answer(200, status("complete"))));
    home.loop().advance(Millis{10000});
    EXPECT_FALSE(store->isAuthenticated.get());
    EXPECT_EQ(http->requestsTo(kStatus).size(), 1u);
    EXPECT_EQ(didLoginCount, 0);
}

TEST_F(AuthStoreTest, SavingReplacesTheItemAndAFailedSaveKeepsTheOld) {
    putItem(R"({"token":"old","expiresAt":"2030-01-01T00:00:00Z"})");
    store = makeStore();
    // Clears the record so that the zero removals below refer to saving the new expiry alone.
    home.keychain().clearCalls();
    // A new expiry from the check: one replacing store, never a delete first.
    ASSERT_TRUE(http->completeHeld(
        kSession, SimHttpTransport::answer(200, R"({"ok":true,"expires_at":"2032-01-01T00:00:00Z"})")));
    home.loop().runUntilIdle();
    EXPECT_EQ(removals(), 0u);
    EXPECT_EQ(AuthSessionCredential::fromJson(*item())->expiresAt, "2032-01-01T00:00:00Z");

    // A sign-in whose save fails leaves the stored item as it was.
    store->clearSession();
    // Put back after clearSession() has emptied the Keychain. The store is signed out in memory,
    // so the item can change only through the save at the end of the sign-in.
    putItem(R"({"token":"old"})");
    home.keychain().setStoreFails(true);
    beginSignIn();
    script(kStatus, 200, status("complete"));
    nextPoll();
    // Compared as raw text: the old item must be untouched, not just hold an equal token.
    EXPECT_EQ(item(), R"({"token":"old"})");
}

TEST_F(AuthStoreTest, SessionExpiryHandling) {
    putItem("current");
    store = makeStore();
    // Another error: nothing, and no log line.
    handleBackendSessionExpiry(std::make_exception_ptr(std::runtime_error("x")));
    // A stale token (a session before this one): the newer session stays.
    handleBackendSessionExpiry(std::make_exception_ptr(SessionExpiredError(std::string("older"))));
    // No token at all (the request had none): nothing to sign out.
    handleBackendSessionExpiry(std::make_exception_ptr(SessionExpiredError()));
    // Runs the loop before checking, so that work the handler may have passed to it has had its
    // chance to do harm.
    home.loop().runUntilIdle();
    EXPECT_TRUE(store->isAuthenticated.get());
    EXPECT_EQ(readText(home.root() + "/quillon.log").find("session expired"), std::string::npos);

    // Requests can fail on other threads, so the handler is called off the main one here. The join
    // makes sure the call is over, and running the loop afterwards completes what it left for the
    // main thread before the checks.
    std::thread worker(
        [] { handleBackendSessionExpiry(std::make_exception_ptr(SessionExpiredError(std::string("current")))); });
    worker.join();
    home.loop().runUntilIdle();
    EXPECT_FALSE(store->isAuthenticated.get());
    EXPECT_FALSE(item());
    EXPECT_NE(readText(home.root() + "/quillon.log").find("[auth] Backend 返回 session expired，已清理本地登录态"),
              std::string::npos);
    // Clearing an expired session is not a logout by the user, so observers of authWillLogout hear
    // nothing.
    EXPECT_EQ(willLogoutCount, 0);
}

TEST_F(AuthStoreTest, ClearSessionWhileSignedOutPostsNothing) {
    store = makeStore();
    bool changed = false;
    // Catches a redundant false-to-false notification, which comparing the value alone would miss.
    // The subscription is kept in a variable so that it lasts through the call.
    auto sub = store->isAuthenticated.subscribe([&](const bool&) { changed = true; });
    store->clearSession();
    EXPECT_FALSE(store->isAuthenticated.get());
    EXPECT_FALSE(changed);
    EXPECT_EQ(willLogoutCount + didLoginCount, 0);
}

// Only a full date and time with a zone is accepted: no bare date, no impossible day, no fraction,
// no blank in place of the T and none in front. A date refused here is what leads to the
// five-minute deadline and to a restored session without a usable expiry.
TEST(AuthDatesTest, ParseDate) {
    EXPECT_TRUE(AuthStore::parseDate("2030-01-01T00:00:00Z"));
    // 08:00 at +08:00 is 00:00 UTC, so the offset has to be subtracted. The line before has shown
    // that the UTC form parses, so two empty results cannot pass as equal.
    EXPECT_EQ(AuthStore::parseDate("2030-01-01T08:00:00+08:00"), AuthStore::parseDate("2030-01-01T00:00:00Z"));
    for (const char* bad : {"2030-01-01", "2030-02-30T00:00:00Z", "2030-01-01T00:00:00.123Z", "2030-01-01 00:00:00Z",
                            " 2030-01-01T00:00:00Z", "soon"})
        EXPECT_FALSE(AuthStore::parseDate(bad)) << bad;
}

}  // namespace
}  // namespace quillon::test
