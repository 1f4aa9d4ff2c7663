// The input-method bridge client against a stand-in host process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/Json.h"
#include "delivery/IMEBridge.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/TempFolder.h"

namespace quillon::test {
namespace {

using namespace std::chrono_literals;

class IMEBridgeTest : public ::testing::Test {
protected:
    // Starts the host with `script` and waits until it listens.
    void startHost(const std::string& script, const char* program = QUILLON_TEST_BRIDGE_HOST) {
        // The new ChildProcess is constructed before the assignment destroys the previous one, so
        // tests that call this in a loop briefly hold two host objects.
        host = std::make_unique<ChildProcess>(std::vector<std::string>{program, dir, script});
        EXPECT_EQ(hostLine(), "ready");
    }
    // The host's next line. Every wait on the hosts of one test shares one hang limit: a host
    // on a busy machine may take seconds to start, and our own deadlines are counted only from
    // its "ready".
    std::optional<std::string> hostLine() { return host->readLine(hostDeadline.left()); }
    IMEBridge bridge() const { return IMEBridge({dir, QUILLON_TEST_BRIDGE_HOST}); }

    TempFolder folder{"/tmp/qbridge-XXXXXX"};  // short: the socket path has a 103-byte limit
    // Initialised from folder, so it has to stay declared after it. Members are destroyed in
    // reverse order, so the host goes before its folder does.
    std::string dir = folder.path();
    std::unique_ptr<ChildProcess> host;
    HangDeadline hostDeadline;
};

TEST_F(IMEBridgeTest, AnswerDigitDecidesResultAndResponseCode) {
    struct Case {
        char answer;
        bool result;
        int responseCode;
    };
    // The digit becomes the response code as it is, but only 1 counts as success: 7 gives false
    // with code 7. A character that is no digit gives false with -1.
    const Case cases[] = {{'1', true, 1}, {'0', false, 0}, {'7', false, 7}, {'a', false, -1}};
    // One character answers one connection, in order; these cases make the script "107a".
    std::string script;
    for (const auto& c : cases) script.push_back(c.answer);
    startHost(script);
    // One bridge serves all four cases, so each send has to replace the response code the last one
    // left.
    auto b = bridge();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.answer));
        EXPECT_EQ(b.send(Json{{"op", "ping"}}), c.result);
        EXPECT_EQ(b.responseCode(), c.responseCode);
        EXPECT_EQ(hostLine(), R"(got {"op":"ping"})");
    }
}

TEST_F(IMEBridgeTest, RequestIsOneJsonLinePerConnection) {
    startHost("1");
    auto b = bridge();
    EXPECT_TRUE(b.send(Json{{"op", "commit"}, {"session", "S"}, {"text", "你好"}}));
    EXPECT_EQ(hostLine(), R"(got {"op":"commit","session":"S","text":"你好"})");
}

TEST_F(IMEBridgeTest, HostFromAnotherExecutableIsRefusedBeforeAnythingIsSent) {
    startHost("1", QUILLON_TEST_BRIDGE_HOST_OTHER);
    auto b = bridge();
    EXPECT_FALSE(b.send(Json{{"op", "ping"}}));
    EXPECT_EQ(b.responseCode(), -1);
    // "empty" is the host's line for a connection that brought no request, so the bridge did
    // connect but refused before writing.
    EXPECT_EQ(hostLine(), "empty");
}

TEST_F(IMEBridgeTest, HostPathThatIsALinkOrAnotherUsersFileIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::string program;     // what the host runs as
        std::string configured;  // the host path the bridge is given
    };
    const std::string link = dir + "/host-link";
    // The link leads to the right program, so in that case only the configured path can cause the
    // refusal.
    std::filesystem::create_symlink(QUILLON_TEST_BRIDGE_HOST, link);
    const std::string foreign = dir + "/host-copy";
    std::filesystem::copy_file(QUILLON_TEST_BRIDGE_HOST, foreign);
    ::chmod(foreign.c_str(), 0755);
    // Without the right to change the owner the whole test is skipped, the link case included,
    // since neither case has run yet.
    if (::chown(foreign.c_str(), 4242, 4242) != 0) GTEST_SKIP() << "giving a file away needs root";
    const Case cases[] = {
        {"a link under the host's name", QUILLON_TEST_BRIDGE_HOST, link},
        {"a program owned by another user", foreign, foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startHost("1", c.program.c_str());
        IMEBridge b({dir, c.configured});
        EXPECT_FALSE(b.send(Json{{"op", "ping"}}));
        EXPECT_EQ(b.responseCode(), -1);
        EXPECT_EQ(hostLine(), "empty");
    }
}

TEST_F(IMEBridgeTest, AnswerIsDiscardedWhenThePeerChangedDuringTheExchange) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"the host became another program", "e"},
        {"the host left a forked child to answer", "f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startHost(c.script);
        auto b = bridge();
        EXPECT_FALSE(b.send(Json{{"op", "ping"}}));
        EXPECT_EQ(b.responseCode(), -1);
        EXPECT_EQ(hostLine(), R"(got {"op":"ping"})");  // the exchange did take place
    }
}

TEST_F(IMEBridgeTest, OversizedRequestIsRefusedBeforeSending) {
    startHost("11");
    auto b = bridge();
    // The request with its line feed may be 524287 bytes, not one more.
    const std::string frame = R"({"op":"ping","text":""})";
    // The empty frame is 23 bytes and the line feed 1, so with a limit of 524287 the text may hold
    // 524263 characters. The host counts the line without its line feed: 524286 bytes.
    const std::size_t fits = IMEBridge::kMaxRequestBytes - frame.size() - 1;
    EXPECT_TRUE(b.send(Json{{"op", "ping"}, {"text", std::string(fits, 'x')}}));
    EXPECT_EQ(hostLine(), "got " + std::to_string(IMEBridge::kMaxRequestBytes - 1) + " bytes");
    // One more character makes 524288 bytes with the line feed. The code must drop from the 1 of
    // the accepted request to -1, and the host sees a connection without a request.
    EXPECT_FALSE(b.send(Json{{"op", "ping"}, {"text", std::string(fits + 1, 'x')}}));
    EXPECT_EQ(b.responseCode(), -1);
    EXPECT_EQ(hostLine(), "empty");
}

TEST_F(IMEBridgeTest, HostThatNeverAnswersFailsAfterTheTimeout) {
    startHost("-");
    auto b = bridge();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(b.send(Json{{"op", "ping"}}));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(b.responseCode(), -1);
    // The lower bound shows that the failure came from waiting and not from an early refusal; the
    // upper one that the wait ends.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 4s);
}

TEST_F(IMEBridgeTest, UnsafeFoldersAndLongPathsFailBeforeConnecting) {
    startHost("1");
    {
        SCOPED_TRACE("open to others");
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        auto b = bridge();
        EXPECT_FALSE(b.send(Json{{"op", "ping"}}));
        // The last ping of this test uses the same folder, so its private mode has to come back
        // first.
        ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    }
    {
        SCOPED_TRACE("104-byte path");
        // The 11 is the length of "/voice.sock" and the 1 the slash before the d's. With a folder
        // path of 19 characters that leaves 72 d's, and the whole path is 103 bytes.
        const std::string longDir = dir + "/" + std::string(103 - dir.size() - 1 - 11, 'd');
        ASSERT_EQ((longDir + "/voice.sock").size(), 103u);
        IMEBridge b({longDir + "x", QUILLON_TEST_BRIDGE_HOST});
        EXPECT_FALSE(b.send(Json{{"op", "ping"}}));
        // Neither folder is created, so send has more than one cause to fail; these two calls pin
        // the limit itself: 104 bytes give no address, 103 do.
        EXPECT_FALSE(IMEBridge::socketAddress(longDir + "x/voice.sock").has_value());
        EXPECT_TRUE(IMEBridge::socketAddress(longDir + "/voice.sock").has_value());
    }
    {
        SCOPED_TRACE("no folder");
        IMEBridge b({"", QUILLON_TEST_BRIDGE_HOST});
        EXPECT_FALSE(b.send(Json{{"op", "ping"}}));
    }
    // None of them reached the host: its one scripted answer is still there to give.
    auto b = bridge();
    EXPECT_TRUE(b.send(Json{{"op", "ping"}}));
    EXPECT_EQ(hostLine(), R"(got {"op":"ping"})");
}

TEST_F(IMEBridgeTest, SelfTestPassesWithTheRequiredAnswersAndStopsAtTheFirstFailure) {
    // The answers go in order to probe_version, ping, begin, commit and cancel. The self-test
    // passes with begin and commit answered 0 and the other three answered 1.
    startHost("11001");
    auto b = bridge();
    EXPECT_TRUE(b.runSelfTest());
    for (const char* op : {"probe_version", "ping", "begin", "commit", "cancel"})
        EXPECT_NE(hostLine()->find(std::string(R"("op":")") + op + "\""), std::string::npos) << op;

    IMEBridge none({dir + "/missing", QUILLON_TEST_BRIDGE_HOST});
    EXPECT_FALSE(none.runSelfTest());
    EXPECT_EQ(none.responseCode(), -1);
}

TEST(IMEBridgeSettingsTest, FolderComesFromTheRuntimeDirectoryUnlessTheSwitchNamesOne) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv and unsetenv calls below may invalidate the pointer getenv
    // returned.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
    EXPECT_EQ(IMEBridge::directoryForArguments({"quillon"}), "/run/user/1000/quillon-ime-v3");
    EXPECT_EQ(IMEBridge::directoryForArguments({"quillon", "--ime-bridge-self-test", "/x"}), "/x");
    // An argument after the folder makes the switch not count, and the runtime directory is used
    // again.
    EXPECT_EQ(IMEBridge::directoryForArguments({"quillon", "--ime-bridge-self-test", "/x", "y"}),
              "/run/user/1000/quillon-ime-v3");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(IMEBridge::defaultDirectory(), "");
    // If the variable was not set before, the unsetenv above has already restored that state.
    if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    EXPECT_EQ(std::filesystem::path(IMEBridge::defaultHostExecutable()).filename(), "quillon-ime-host");
}

}  // namespace
}  // namespace quillon::test
