// The self-test switches of the real program, each run as a child process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/TempFolder.h"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

struct Run {
    std::vector<std::string> lines;
    std::optional<int> exitStatus;  // nothing when the program did not end normally
};

// Under gdb on a busy machine the program's first line may come a minute late: the run has the
// hang limit, not a figure of seconds.
Run runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {}) {
    ChildProcess child(argv, environment);
    Run run;
    const HangDeadline deadline;
    while (auto line = child.readLine(deadline.left())) run.lines.push_back(*line);
    const auto status = child.wait(deadline.left());
    if (status && WIFEXITED(*status)) run.exitStatus = WEXITSTATUS(*status);
    return run;
}

// Everything the program could write to is inside `home`, which starts empty.
std::vector<std::string> homeEnvironment(const std::string& home) {
    return {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_CACHE_HOME=" + home + "/cache", "XDG_RUNTIME_DIR=" + home + "/run"};
}

std::vector<std::string> entriesUnder(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

#ifdef QUILLON_PROGRAM

TEST(SelfTestSwitches, PrintTheirPassLinesAndLeaveAnEmptyHomeEmpty) {
    struct Case {
        const char* flag;
        std::vector<std::string> passPrefixes;
    };
    const Case cases[] = {
        {"--public-beta-self-test",
         {"PASS: official bundle excludes itself; other official/prototype instances blocked; unrelated apps "
          "allowed; production discovery checked",
          "PASS: public beta identity, version/build, backend-only"}},
        {"--quick-op-self-test",
         {"PASS: quick-answer/rewrite request routing, result handling, transport failure, default right-Control "
          "(isolated transport; no live server call)"}},
        {"--paste-policy-self-test",
         {"PASS: scoped web-editor routing; native Safari fields, secure fields and other hosts unchanged",
          "PASS: positive-readback policy, UTF16 replacement, rich clipboard restore, no-confirmation retention, "
          "newer-copy preservation, Codex/WeChat routing, Unicode payload roundtrip, control-character rejection, "
          "16 safety combinations (private test clipboard only; no events posted)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        TempFolder home("/tmp/quillon-home-XXXXXX");
        const auto run = runProgram({QUILLON_PROGRAM, c.flag}, homeEnvironment(home.path()));
        EXPECT_EQ(run.exitStatus, 0);
        ASSERT_EQ(run.lines.size(), c.passPrefixes.size());
        for (std::size_t i = 0; i < run.lines.size(); ++i) EXPECT_EQ(run.lines[i].rfind(c.passPrefixes[i], 0), 0u);
        EXPECT_EQ(entriesUnder(home.path()), std::vector<std::string>{});
    }
}

// A self-test returns from main, and the threads must be settled before the exit begins
// destroying static objects. Run under gdb, the program marks each call of the settling
// ("settle") and of exit() ("exit"); the exit's own handler settles again, doing nothing.
TEST(SelfTestSwitches, SettleThreadsBeforeTheExitBegins) {
    const std::string gdb = "/usr/bin/gdb";
    if (!fs::exists(gdb)) GTEST_SKIP() << "gdb is not installed";
    TempFolder home("/tmp/quillon-home-XXXXXX");
    const auto run = runProgram(
        {gdb, "-batch", "-nx", "-ex", "set breakpoint pending on", "-ex",
         R"(dprintf quillon::settleThreadsForExit,"step settle\n")", "-ex", R"(dprintf -qualified exit,"step exit\n")",
         "-ex", "run", "--args", QUILLON_PROGRAM, "--quick-op-self-test"},
        homeEnvironment(home.path()));
    std::vector<std::string> steps;
    for (const auto& line : run.lines)
        if (line.rfind("step ", 0) == 0) steps.push_back(line.substr(5));
    EXPECT_EQ(steps, (std::vector<std::string>{"settle", "exit", "settle"}));
    EXPECT_EQ(run.exitStatus, 0) << "gdb could not run the program";
}

class BridgeSelfTestSwitch : public ::testing::Test {
protected:
    // The program trusts only the host installed beside it: put a copy of the program and
    // the stand-in host side by side (hard links when the file system allows).
    BridgeSelfTestSwitch() {
        place(QUILLON_PROGRAM, program);
        place(QUILLON_TEST_BRIDGE_HOST, installDir + "/quillon-ime-host");
    }
    static void place(const fs::path& from, const fs::path& to) {
        std::error_code linked;
        fs::create_hard_link(from, to, linked);
        if (linked) fs::copy_file(from, to);
    }

    TempFolder bridgeFolder{"/tmp/qbridge-XXXXXX"};  // short: the socket path has a 103-byte limit
    TempFolder installFolder{(fs::path(QUILLON_PROGRAM).parent_path() / "selftest-install-XXXXXX").string()};
    std::string bridgeDir = bridgeFolder.path(), installDir = installFolder.path();
    std::string program = installDir + "/quillon";
    std::unique_ptr<ChildProcess> host;
};

TEST_F(BridgeSelfTestSwitch, PassesAgainstAHostGivingTheRequiredAnswers) {
    host =
        std::make_unique<ChildProcess>(std::vector<std::string>{installDir + "/quillon-ime-host", bridgeDir, "11001"});
    ASSERT_EQ(host->readLine(kHangLimit), "ready");
    const auto run = runProgram({program, "--ime-bridge-self-test", bridgeDir});
    EXPECT_EQ(run.lines, std::vector<std::string>{"PASS: signed local IPC ping, invalid begin, stale commit, cancel"});
    EXPECT_EQ(run.exitStatus, 0);
    const HangDeadline hostLines;
    for (const char* op : {"probe_version", "ping", "begin", "commit", "cancel"})
        EXPECT_NE(host->readLine(hostLines.left()).value_or("").find(std::string(R"("op":")") + op), std::string::npos)
            << op;
}

TEST_F(BridgeSelfTestSwitch, FailsWithoutAHost) {
    const auto run = runProgram({program, "--ime-bridge-self-test", bridgeDir});
    EXPECT_EQ(run.lines, std::vector<std::string>{"FAIL: local IPC integration"});
    EXPECT_EQ(run.exitStatus, 1);
}

#endif

}  // namespace
}  // namespace quillon::test
