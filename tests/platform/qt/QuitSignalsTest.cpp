#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

// Each quit signal ends the program through its quit path: the configuration change made
// just before (still inside its 0.4 s save delay) is on disk, and the exit is a normal one.
TEST(QuitSignals, EndTheProgramThroughItsQuitPath) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        test::TempHome home;
        test::ChildProcess probe({QUILLON_QUIT_PROBE},
                                 {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.root() + "/data",
                                  "XDG_CONFIG_HOME=" + home.root() + "/config", "QT_QPA_PLATFORM=offscreen"});
        const test::HangDeadline deadline;
        ASSERT_EQ(probe.readLine(deadline.left()), std::optional<std::string>("ready"));
        probe.signal(sig);
        const auto status = probe.wait(deadline.left());
        ASSERT_TRUE(status.has_value());
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by a signal instead of quitting";
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        EXPECT_NE(test::readText(home.dataFile("config.json")).find("\"onboardingSeen\" : true"), std::string::npos);
    }
}

}  // namespace
}  // namespace quillon
