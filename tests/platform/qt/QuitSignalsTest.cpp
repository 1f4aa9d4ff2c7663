#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Sets `signal` to be ignored in this process while it lives, so that a program started
// meanwhile inherits it ignored, as under nohup or as a background job of a script.
class IgnoredWhileStarting {
public:
    explicit IgnoredWhileStarting(int signal) : signal_(signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(signal_, &ignore, &saved_);
    }
    ~IgnoredWhileStarting() { ::sigaction(signal_, &saved_, nullptr); }
    IgnoredWhileStarting(const IgnoredWhileStarting&) = delete;
    IgnoredWhileStarting& operator=(const IgnoredWhileStarting&) = delete;

private:
    int signal_;
    struct sigaction saved_ {};
};

std::vector<std::string> probeEnvironment(const test::TempHome& home) {
    return {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.root() + "/data",
            "XDG_CONFIG_HOME=" + home.root() + "/config", "QT_QPA_PLATFORM=offscreen"};
}

// The probe ended through its quit path, within `deadline`: a normal exit, with the
// configuration it changed just before on disk.
void expectQuitThroughQuitPath(test::ChildProcess& probe, const test::TempHome& home,
                               const test::HangDeadline& deadline) {
    const auto status = probe.wait(deadline.left());
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by a signal instead of quitting";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(test::readText(home.dataFile("config.json")).find("\"onboardingSeen\" : true"), std::string::npos);
}

// Each quit signal ends the program through its quit path: the configuration change made
// just before (still inside its 0.4 s save delay) is on disk, and the exit is a normal one.
TEST(QuitSignals, EndTheProgramThroughItsQuitPath) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        test::TempHome home;
        test::ChildProcess probe({QUILLON_QUIT_PROBE}, probeEnvironment(home));
        const test::HangDeadline deadline;
        ASSERT_EQ(probe.readLine(deadline.left()), std::optional<std::string>("ready"));
        probe.signal(sig);
        expectQuitThroughQuitPath(probe, home, deadline);
    }
}

// A quit signal the program was started with ignored (nohup, a script's background job) never
// ends it; the others still do, through the quit path.
TEST(QuitSignals, OneIgnoredAtStartStaysIgnored) {
    struct Case {
        int ignored;
        int quit;
    };
    for (const Case& c : {Case{SIGHUP, SIGTERM}, Case{SIGINT, SIGHUP}, Case{SIGTERM, SIGINT}}) {
        SCOPED_TRACE(strsignal(c.ignored));
        test::TempHome home;
        std::optional<test::ChildProcess> probe;
        {
            const IgnoredWhileStarting ignored(c.ignored);
            probe.emplace(std::vector<std::string>{QUILLON_QUIT_PROBE}, probeEnvironment(home));
        }
        const test::HangDeadline deadline;
        ASSERT_EQ(probe->readLine(deadline.left()), std::optional<std::string>("ready"));
        probe->signal(c.ignored);
        // Read at once, the signal would have ended the probe well within this; on a busy machine
        // the wait only lets a fault pass unseen, never fails a sound program.
        ASSERT_FALSE(probe->wait(2s).has_value()) << "an ignored signal ended the program";
        probe->signal(c.quit);
        expectQuitThroughQuitPath(*probe, home, deadline);
    }
}

}  // namespace
}  // namespace quillon
