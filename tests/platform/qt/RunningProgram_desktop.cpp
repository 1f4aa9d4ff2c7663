#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

// The environment of the real program in `home`, on the test session's X display.
std::vector<std::string> programEnvironment(const test::TempHome& home) {
    return {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.root() + "/data",
            "XDG_CONFIG_HOME=" + home.root() + "/config", "QT_QPA_PLATFORM=xcb"};
}

// The visible top-level windows titled exactly `title`, by X window id.
std::vector<std::string> visibleWindowsTitled(const std::string& title) {
    test::ChildProcess search({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::vector<std::string> ids;
    while (auto line = search.readLine(5s)) ids.push_back(*line);
    (void)search.wait(5s);
    return ids;
}

// Started on a desktop with a status-notifier host, the program puts its icon in the tray with
// the full status menu and shows its main window.
TEST(RunningProgram, ShowsItsTrayMenuAndMainWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of scripts/test";
    test::ChildProcess host({QUILLON_TRAY_HOST});
    ASSERT_EQ(host.readLine(20s), std::optional<std::string>("ready"));

    test::TempHome home;
    test::ChildProcess program({QUILLON_PROGRAM}, programEnvironment(home));
    const auto item = host.readLine(30s);
    ASSERT_TRUE(item && item->rfind("item ", 0) == 0) << item.value_or("no item registered");
    std::vector<std::string> menu;
    while (auto line = host.readLine(10s)) {
        if (*line == "menu-end") break;
        menu.push_back(line->substr(std::string("menu ").size()));
    }
    EXPECT_EQ(menu, (std::vector<std::string>{"打开 Quillon…", "开始 / 停止听写", "开始 / 停止快问", "打开快捷键设置",
                                              "重新体验首次引导", "---", "退出"}));

    std::vector<std::string> windows;
    for (int i = 0; i < 100 && windows.empty(); ++i) {
        windows = visibleWindowsTitled("Quillon");
        if (windows.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(windows.size(), 1u);

    program.signal(SIGTERM);
    const auto status = program.wait(20s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace quillon
