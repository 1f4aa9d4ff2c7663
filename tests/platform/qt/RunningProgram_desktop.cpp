#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "support/ChildProcess.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// The real program, started in a fresh home inside the test session, writes its
// configuration at launch and ends normally (exit status 0) on SIGTERM.
TEST(RunningProgram, StartsAndEndsNormallyOnSigterm) {
    test::TempHome home;
    test::ChildProcess program({QUILLON_PROGRAM},
                               {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.root() + "/data",
                                "XDG_CONFIG_HOME=" + home.root() + "/config", "QT_QPA_PLATFORM=offscreen"});
    const auto config = home.dataFile("config.json");
    for (int i = 0; i < 2000 && !std::filesystem::exists(config); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(config));
    program.signal(SIGTERM);
    const auto status = program.wait(20s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace quillon
