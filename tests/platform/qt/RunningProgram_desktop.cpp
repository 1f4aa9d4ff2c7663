#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/UniqueHandle.h"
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

using AccessiblePtr = UniqueCPtr<AtspiAccessible, g_object_unref>;

// Whether `node` or anything below it is called `name`. Errors of single calls (an element
// going away while we look) only end that branch.
bool holdsAccessibleNamed(AtspiAccessible* node, const std::string& name, int depth = 0) {
    if (depth > 40) return false;
    GError* error = nullptr;
    const UniqueCPtr<gchar, g_free> own(atspi_accessible_get_name(node, &error));
    g_clear_error(&error);
    if (own && name == own.get()) return true;
    const int count = atspi_accessible_get_child_count(node, &error);
    if (error) {
        g_clear_error(&error);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const AccessiblePtr child(atspi_accessible_get_child_at_index(node, i, &error));
        g_clear_error(&error);
        if (child && holdsAccessibleNamed(child.get(), name, depth + 1)) return true;
    }
    return false;
}

// Whether the accessibility tree of the application with process id `pid` shows `name`.
bool applicationShows(int pid, const std::string& name) {
    if (atspi_init() > 1) return false;
    const AccessiblePtr desktop(atspi_get_desktop(0));
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop.get(), &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        const AccessiblePtr app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        g_clear_error(&error);
        if (!app) continue;
        const int appPid = static_cast<int>(atspi_accessible_get_process_id(app.get(), &error));
        g_clear_error(&error);
        if (appPid == pid && holdsAccessibleNamed(app.get(), name)) return true;
    }
    return false;
}

// Started on a desktop with a status-notifier host, the program puts its icon in the tray with
// the full status menu and shows its main window with the sign-in screen.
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
    // Nobody is signed in in a fresh home: the window shows the sign-in screen.
    bool signIn = false;
    for (int i = 0; i < 100 && !signIn; ++i) {
        signIn = applicationShows(program.pid(), "使用 Apple 登录");
        if (!signIn) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(signIn) << "no sign-in button in the program's accessibility tree";

    program.signal(SIGTERM);
    const auto status = program.wait(20s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

}  // namespace
}  // namespace quillon
