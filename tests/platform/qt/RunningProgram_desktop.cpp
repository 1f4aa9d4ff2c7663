#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QLibraryInfo>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/UniqueHandle.h"
#include "platform/linux/SecretServiceKeychain.h"
#include "platform/qt/QuitSignals.h"
#include "support/AccessibleSearch.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"
#include "ui/PermissionRows.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::HangDeadline;
using test::kHangLimit;
using test::waitUntil;

// The real program, started in a fresh home inside the test session, writes its
// configuration at launch and ends normally (exit status 0) on SIGTERM.
TEST(RunningProgram, StartsAndEndsNormallyOnSigterm) {
    test::TempHome home;
    test::ChildProcess program({QUILLON_PROGRAM},
                               {"HOME=" + home.root(), "XDG_DATA_HOME=" + home.root() + "/data",
                                "XDG_CONFIG_HOME=" + home.root() + "/config", "QT_QPA_PLATFORM=offscreen"});
    const auto config = home.dataFile("config.json");
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(config); }));
    program.signal(SIGTERM);
    const auto status = program.wait(kHangLimit);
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
    const HangDeadline deadline;
    while (auto line = search.readLine(deadline.left())) ids.push_back(*line);
    (void)search.wait(deadline.left());
    return ids;
}

using test::AccessiblePtr;
using test::accessibleNamed;
using test::applicationElement;

// Whether the accessibility tree of the application with process id `pid` shows `name`.
bool applicationShows(int pid, const std::string& name) {
    return applicationElement(pid, name) != nullptr;
}

// Waits for the application to show `name`.
bool waitUntilShown(int pid, const std::string& name) {
    return waitUntil([&] { return applicationShows(pid, name); }, 100ms);
}

// Presses the button called `name` in the application, as a screen reader user does.
bool press(int pid, const std::string& name) {
    const AccessiblePtr element = applicationElement(pid, name);
    if (!element) return false;
    const UniqueCPtr<AtspiAction, g_object_unref> action(atspi_accessible_get_action_iface(element.get()));
    if (!action) return false;
    GError* error = nullptr;
    const bool done = atspi_action_do_action(action.get(), 0, &error);
    g_clear_error(&error);
    return done;
}

// Started on a desktop with a status-notifier host, the program puts its icon in the tray with
// the full status menu and shows its main window with the sign-in screen.
TEST(RunningProgram, ShowsItsTrayMenuAndMainWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of scripts/test";
    test::ChildProcess host({QUILLON_TRAY_HOST});
    ASSERT_EQ(host.readLine(kHangLimit), std::optional<std::string>("ready"));

    test::TempHome home;
    test::ChildProcess program({QUILLON_PROGRAM}, programEnvironment(home));
    const HangDeadline trayLines;
    const auto item = host.readLine(trayLines.left());
    ASSERT_TRUE(item && item->rfind("item ", 0) == 0) << item.value_or("no item registered");
    std::vector<std::string> menu;
    while (auto line = host.readLine(trayLines.left())) {
        if (*line == "menu-end") break;
        menu.push_back(line->substr(std::string("menu ").size()));
    }
    EXPECT_EQ(menu, (std::vector<std::string>{"打开 Quillon…", "开始 / 停止听写", "开始 / 停止快问", "打开快捷键设置",
                                              "重新体验首次引导", "---", "退出"}));

    std::vector<std::string> windows;
    waitUntil(
        [&] {
            windows = visibleWindowsTitled("Quillon");
            return !windows.empty();
        },
        100ms);
    EXPECT_EQ(windows.size(), 1u);
    // Nobody is signed in in a fresh home: the window shows the sign-in screen.
    EXPECT_TRUE(waitUntilShown(program.pid(), "使用 Apple 登录"))
        << "no sign-in button in the program's accessibility tree";

    program.signal(SIGTERM);
    const auto status = program.wait(kHangLimit);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Waits for exactly `count` visible windows titled "Quillon"; the windows then.
std::vector<std::string> waitForMainWindows(std::size_t count) {
    std::vector<std::string> windows;
    waitUntil(
        [&] {
            windows = visibleWindowsTitled("Quillon");
            return windows.size() == count;
        },
        100ms);
    return windows;
}

// The output of a short tool run, its lines joined.
std::string toolOutput(const std::vector<std::string>& argv) {
    test::ChildProcess tool(argv);
    std::string out;
    const HangDeadline deadline;
    while (auto line = tool.readLine(deadline.left())) out += *line + "\n";
    (void)tool.wait(deadline.left());
    return out;
}

// The running processes of the program under test.
int runningCopies() {
    int copies = 0;
    const auto program = std::filesystem::canonical(QUILLON_PROGRAM);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && exe == program) ++copies;
    }
    return copies;
}

void expectNormalEnd(test::ChildProcess& program) {
    const auto status = program.wait(kHangLimit);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// Launching the program again while it runs with its window closed shows that window again:
// the second launch asks the running copy over the session bus and ends at once, with success.
TEST(RunningProgram, ASecondLaunchShowsTheRunningCopysWindowAndEnds) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of scripts/test";
    test::TempHome home;
    test::ChildProcess first({QUILLON_PROGRAM}, programEnvironment(home));
    auto windows = waitForMainWindows(1);
    ASSERT_EQ(windows.size(), 1u);
    // The desktop entry ties its windows to it through this class.
    EXPECT_NE(toolOutput({"/usr/bin/xprop", "-id", windows[0], "WM_CLASS"}).find("\"quillon\", \"Quillon\""),
              std::string::npos);
    // Closed the way a user does it: Alt+F4 to the window manager.
    toolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", windows[0], "key", "--clearmodifiers", "alt+F4"});
    ASSERT_TRUE(waitForMainWindows(0).empty()) << "the window did not close";

    test::ChildProcess second({QUILLON_PROGRAM}, programEnvironment(home));
    expectNormalEnd(second);
    windows = waitForMainWindows(1);
    ASSERT_EQ(windows.size(), 1u) << "the running copy did not show its window again";
    EXPECT_EQ(toolOutput({"/usr/bin/xdotool", "getwindowpid", windows[0]}), std::to_string(first.pid()) + "\n");
    EXPECT_EQ(runningCopies(), 1);

    first.signal(SIGTERM);
    expectNormalEnd(first);
}

// The files mapped into process `pid` whose names start with one of `prefixes`.
std::set<std::string> mappedFiles(int pid, const std::vector<std::string>& prefixes) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> found;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const std::string file = std::filesystem::path(path).filename().string();
        for (const auto& prefix : prefixes)
            if (file.rfind(prefix, 0) == 0) found.insert(path);
    }
    return found;
}

// The GTK libraries mapped into process `pid`.
std::set<std::string> gtkLibrariesIn(int pid) {
    return mappedFiles(pid, {"libgtk-", "libgdk-"});
}

// The files whose names start with one of `prefixes` that a plain Qt program maps once it runs
// with `environment` added: what Qt does without the program's own choices. The program reads
// its stdin, here a FIFO it holds open itself; its Qt and GTK internals are not under test.
std::set<std::string> mappedByAPlainQtProgram(const test::TempHome& home, std::vector<std::string> environment,
                                              const std::vector<std::string>& prefixes) {
    const std::string fifo = home.root() + "/fields-input";
    std::error_code ignored;
    std::filesystem::remove(fifo, ignored);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    environment.insert(environment.end(), {"QT_QPA_PLATFORM=xcb", "TSAN_OPTIONS=report_bugs=0"});
    test::ChildProcess fields({"/bin/sh", "-c", "exec \"$0\" 0<>\"$1\"", QUILLON_TEST_FIELDS_APP, fifo}, environment);
    const auto ready = fields.readLine(kHangLimit);
    EXPECT_TRUE(ready && ready->rfind("ready ", 0) == 0) << ready.value_or("the Qt program did not start");
    return mappedFiles(fields.pid(), prefixes);
}

// The environment entries under which Qt reaches for its GTK theme: a desktop named by
// XDG_CURRENT_DESKTOP, by DESKTOP_SESSION alone, or the theme asked for by name.
const std::vector<std::vector<std::string>> kGtkDesktops = {
    {"XDG_CURRENT_DESKTOP=GNOME"},
    {"XDG_CURRENT_DESKTOP=ubuntu:GNOME"},
    {"XDG_CURRENT_DESKTOP=XFCE"},
    {"XDG_CURRENT_DESKTOP=X-Cinnamon"},
    {"XDG_CURRENT_DESKTOP=MATE"},
    {"XDG_CURRENT_DESKTOP=Unity"},
    {"XDG_CURRENT_DESKTOP=LXDE"},
    {"XDG_CURRENT_DESKTOP=Budgie:GNOME"},
    {"XDG_CURRENT_DESKTOP=", "DESKTOP_SESSION=gnome"},
    {"XDG_CURRENT_DESKTOP=KDE", "QT_QPA_PLATFORMTHEME=gtk3"},
};

// Debian installs Qt's GTK theme with Qt, and a plain Qt program on a desktop named GNOME takes
// it. Our accessibility thread runs GLib's default context, where GTK's callbacks would then
// run: on every desktop that makes Qt reach for that theme the running program has none of GTK.
TEST(RunningProgram, HasNoGtkInsideOnDesktopsWhereQtTakesItsGtkTheme) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of scripts/test";
    const std::string gtkTheme =
        QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platformthemes/libqgtk3.so";
    ASSERT_TRUE(std::filesystem::exists(gtkTheme)) << "qt6-gtk-platformtheme is not installed";
    test::TempHome home;
    ASSERT_FALSE(mappedByAPlainQtProgram(home, {"XDG_CURRENT_DESKTOP=GNOME"}, {"libgtk-", "libgdk-"}).empty())
        << "a plain Qt program took no GTK: nothing to compare with";
    for (const auto& desktop : kGtkDesktops) {
        SCOPED_TRACE(testing::PrintToString(desktop));
        auto environment = programEnvironment(home);
        environment.insert(environment.end(), desktop.begin(), desktop.end());
        test::ChildProcess program({QUILLON_PROGRAM}, environment);
        // Once its window shows, Qt has chosen its theme.
        ASSERT_EQ(waitForMainWindows(1).size(), 1u);
        EXPECT_EQ(gtkLibrariesIn(program.pid()), std::set<std::string>{});
        program.signal(SIGTERM);
        expectNormalEnd(program);
    }
}

// A theme plugin claiming the name of Qt's GNOME theme (as QGnomePlatform does) is loaded by a
// plain Qt program asked for that theme, but never by the program, which takes Qt's generic
// theme then.
TEST(RunningProgram, LoadsNoThemePluginClaimingABuiltInThemesName) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of scripts/test";
    const std::string plugins = "QT_PLUGIN_PATH=" + std::string(QUILLON_TEST_FAKE_PLUGINS);
    const std::vector<std::string> fake{"libquillon_test_fake_theme"};
    test::TempHome home;
    ASSERT_FALSE(mappedByAPlainQtProgram(home, {plugins, "QT_QPA_PLATFORMTHEME=gnome"}, fake).empty())
        << "Qt did not load the plugin: nothing to compare with";
    for (const auto& desktop : {"XDG_CURRENT_DESKTOP=GNOME", "QT_QPA_PLATFORMTHEME=gnome"}) {
        SCOPED_TRACE(desktop);
        auto environment = programEnvironment(home);
        environment.insert(environment.end(), {plugins, desktop});
        test::ChildProcess program({QUILLON_PROGRAM}, environment);
        ASSERT_EQ(waitForMainWindows(1).size(), 1u);
        EXPECT_EQ(mappedFiles(program.pid(), fake), std::set<std::string>{});
        program.signal(SIGTERM);
        expectNormalEnd(program);
    }
}

// A keyring that never answers: gnome-keyring on a bus of the test's own, stopped once it owns
// its name. A start then holds its main thread in each keyring call until the call gives up.
class SilentKeyring {
public:
    explicit SilentKeyring(const test::TempHome& home)
        : bus_(makeFolder(home.root() + "/bus")),
          keyring_({"/usr/bin/gnome-keyring-daemon", "--foreground", "--components=secrets"},
                   {"DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "HOME=" + makeFolder(home.root() + "/keyring-home"),
                    "XDG_RUNTIME_DIR=" + makeFolder(home.root() + "/keyring-run")}) {
        const bool owned = waitUntil(
            [&] {
                return toolOutput({"/usr/bin/gdbus", "call", "--address", bus_.address(), "-d", "org.freedesktop.DBus",
                                   "-o", "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner",
                                   "org.freedesktop.secrets"})
                           .find("true") != std::string::npos;
            },
            50ms);
        if (!owned) ADD_FAILURE() << "gnome-keyring did not take its name";
        keyring_.signal(SIGSTOP);
    }
    const std::string& busAddress() const { return bus_.address(); }

private:
    static std::string makeFolder(const std::string& path) {
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    test::PrivateBus bus_;
    test::ChildProcess keyring_;
};

// The temporary files of interrupted writes in the program's data folder.
std::vector<std::string> temporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(entry.path());
    return found;
}

// A quit signal ends a first start whatever stage it has reached, even while the start waits on
// a keyring that does not answer, within a few seconds and with nothing half-written: no
// temporary file, and a configuration, if there is one yet, that reads back whole.
TEST(RunningProgram, ASigtermEndsAFirstStartAtEveryStageWithinSeconds) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of scripts/test";
    if (!test::PrivateBus::available()) GTEST_SKIP() << "needs dbus-daemon";
    struct Stage {
        const char* name;
        bool afterConfiguration;
        // How long after the configuration appears: a second on, the start waits on the keyring.
        std::chrono::milliseconds later;
    };
    for (const Stage& stage : {Stage{"before the configuration is written", false, 0ms},
                               Stage{"once the configuration is on disk", true, 0ms},
                               Stage{"while the start waits on the keyring", true, 1s}}) {
        SCOPED_TRACE(stage.name);
        test::TempHome home;
        const SilentKeyring keyring(home);
        auto environment = programEnvironment(home);
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + keyring.busAddress());
        test::ChildProcess program({QUILLON_PROGRAM}, environment);
        const auto config = home.dataFile("config.json");
        if (stage.afterConfiguration) ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(config); }));
        std::this_thread::sleep_for(stage.later);
        const auto signalled = std::chrono::steady_clock::now();
        program.signal(SIGTERM);
        const auto status = program.wait(kHangLimit);
        const auto took = std::chrono::steady_clock::now() - signalled;
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        // Signalled before its main function ran, the program ends by the signal's own action.
        EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 0) ||
                    (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM))
            << "wait status " << *status;
        // The quit path, or the end the process is given after its grace, takes a few seconds; a
        // start that reads the signal only once its keyring calls have given up takes 10 s and more.
        EXPECT_LT(took, 2 * platform::qt_impl::kQuitGrace);
        EXPECT_EQ(temporaryFilesIn(std::filesystem::path(config).parent_path()), std::vector<std::string>{});
        if (std::filesystem::exists(config)) {
            EXPECT_TRUE(nlohmann::json::accept(test::readText(config))) << "a half-written configuration";
        }
    }
}

// A home whose user is signed in and has been through the first-run guide, so the program opens
// on its pages. The program is a copy whose backend route leads to a closed local port: the
// stored session is never checked, so it stays signed in.
class SignedInProgram : public ::testing::Test {
protected:
    static constexpr const char* kAuthService = "wqn.mcydsks.obbbsko.wpavwylip.auth";
    static constexpr const char* kAuthAccount = "invite_session_token";

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the X display of scripts/test";
        makeProgramCopy();
        ASSERT_EQ(keychain_.store(kAuthService, kAuthAccount, R"({"token":"desktop-test-token"})"),
                  platform::Keychain::StoreStatus::stored);
        // A first run writes the built-in configuration; the guide is then marked as seen.
        {
            test::ChildProcess program({program_}, environment());
            const auto config = home.dataFile("config.json");
            waitUntil([&] { return std::filesystem::exists(config); });
            program.signal(SIGTERM);
            expectNormalEnd(program);
        }
        auto config = nlohmann::json::parse(test::readText(home.dataFile("config.json")));
        config["onboardingSeen"] = true;
        test::writeText(home.dataFile("config.json"), config.dump(2));
    }
    void TearDown() override {
        // The session's keyring outlives this test: the sign-in must not carry over.
        (void)keychain_.remove(kAuthService, kAuthAccount);
    }
    // The program's environment, with `extra` entries added or overriding.
    std::vector<std::string> environment(std::vector<std::string> extra = {}) const {
        auto all = programEnvironment(home);
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    // Starts the program.
    std::unique_ptr<test::ChildProcess> start(std::vector<std::string> extra = {}) {
        return std::make_unique<test::ChildProcess>(std::vector<std::string>{program_}, environment(std::move(extra)));
    }
    // Starts the program and opens its settings page.
    std::unique_ptr<test::ChildProcess> startOnSettings(std::vector<std::string> extra = {}) {
        auto program = start(std::move(extra));
        EXPECT_TRUE(waitUntilShown(program->pid(), "设置")) << "no sidebar: not signed in?";
        EXPECT_TRUE(press(program->pid(), "设置"));
        EXPECT_TRUE(waitUntilShown(program->pid(), "系统权限")) << "the settings page did not open";
        return program;
    }
    nlohmann::json storedConfig() const { return nlohmann::json::parse(test::readText(home.dataFile("config.json"))); }

    test::TempHome home;

private:
    void makeProgramCopy() {
        namespace fs = std::filesystem;
        const fs::path real = QUILLON_PROGRAM;
        const fs::path bin = home.root() + "/program/bin";
        fs::create_directories(bin);
        program_ = (bin / "quillon").string();
        std::error_code linkError;
        fs::create_hard_link(real, program_, linkError);
        if (linkError) fs::copy_file(real, program_);
        fs::create_directory_symlink(real.parent_path() / "assets", bin / "assets");
        auto info = nlohmann::json::parse(test::readText((real.parent_path() / "Info.json").string()));
        info["QuillonTestBackendConnectTo"] = "api.quillon.app:443:127.0.0.1:9";
        info["QuillonTestTrustedCertificatesFile"] = home.root() + "/program/no-certificates.pem";
        test::writeText(home.root() + "/program/no-certificates.pem", "\n");
        test::writeText((bin / "Info.json").string(), info.dump(2));
    }

    std::string program_;
    platform::linux_impl::SecretServiceKeychain keychain_;
};

// Ctrl+Q in the main window ends the program normally, through the quit path, with the last
// configuration change on disk.
TEST_F(SignedInProgram, CtrlQInTheMainWindowQuitsWithTheLastChangeOnDisk) {
    auto program = startOnSettings();
    ASSERT_EQ(storedConfig().value("onboardingSeen", false), true);
    // "重新体验" shows the guide again: a configuration change, saved by then or by the quit.
    ASSERT_TRUE(press(program->pid(), "重新体验"));
    // Read while the page is rebuilt, the accessibility tree can miss the new page: let it settle.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(waitUntilShown(program->pid(), "跳过引导")) << "the guide did not come back";
    const auto windows = visibleWindowsTitled("Quillon");
    ASSERT_EQ(windows.size(), 1u);
    toolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", windows[0], "key", "--clearmodifiers", "ctrl+q"});
    expectNormalEnd(*program);
    EXPECT_EQ(storedConfig().value("onboardingSeen", true), false);
}

// Without a microphone the row's button starts the desktop's sound panel, here a stand-in
// placed first on PATH that records its arguments.
TEST_F(SignedInProgram, APermissionButtonStartsTheDesktopsPanel) {
    const std::string bin = home.root() + "/panel-bin";
    std::filesystem::create_directories(bin);
    test::writeText(bin + "/gnome-control-center", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    std::filesystem::permissions(bin + "/gnome-control-center", std::filesystem::perms::owner_all);
    auto program = startOnSettings({"PATH=" + bin + ":" + std::string(std::getenv("PATH")), "XDG_CURRENT_DESKTOP=GNOME",
                                    "PULSE_SERVER=unix:" + home.root() + "/no-sound-server"});
    ASSERT_TRUE(waitUntilShown(program->pid(), "打开系统设置")) << "the microphone row offers no settings";
    ASSERT_TRUE(press(program->pid(), "打开系统设置"));
    const std::string args = bin + "/gnome-control-center.args";
    waitUntil([&] { return std::filesystem::exists(args); }, 100ms);
    EXPECT_EQ(test::readText(args), "sound\n");
    program->signal(SIGTERM);
    expectNormalEnd(*program);
}

// On a desktop named GNOME the hotword page's 批量导入 opens Qt's own file dialog, in Chinese
// and with no GTK behind it, and a file chosen there as a user does (its path typed, Enter) is
// imported.
TEST_F(SignedInProgram, ImportsAFileChosenInTheHotwordDialogOnGnome) {
    const std::string file = home.root() + "/hotwords.txt";
    test::writeText(file, "星河计划\n利奥集团\n");
    const auto program = start({"XDG_CURRENT_DESKTOP=GNOME"});
    ASSERT_TRUE(waitUntilShown(program->pid(), "热词")) << "no sidebar: not signed in?";
    ASSERT_TRUE(press(program->pid(), "热词"));
    ASSERT_TRUE(waitUntilShown(program->pid(), "批量导入")) << "the hotword page did not open";
    ASSERT_TRUE(press(program->pid(), "批量导入"));
    const std::string title = "选择热词文件（Excel / CSV）";
    std::vector<std::string> dialogs;
    waitUntil(
        [&] {
            dialogs = visibleWindowsTitled(title);
            return !dialogs.empty();
        },
        100ms);
    ASSERT_EQ(dialogs.size(), 1u) << "no file dialog";
    EXPECT_EQ(gtkLibrariesIn(program->pid()), std::set<std::string>{});
    // Qt's own buttons speak Chinese ("取消(&C)" in Qt's GNOME theme, read without its "&").
    const AccessiblePtr dialog = applicationElement(program->pid(), title);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(accessibleNamed(dialog.get(), "取消(C)") || accessibleNamed(dialog.get(), "取消"))
        << "the dialog's buttons are not in Chinese";

    toolOutput({"/usr/bin/xdotool", "windowactivate", "--sync", dialogs[0], "type", "--delay", "20", file});
    toolOutput({"/usr/bin/xdotool", "key", "--clearmodifiers", "Return"});
    ASSERT_TRUE(waitUntilShown(program->pid(), "导入完成")) << "the chosen file was not imported";
    EXPECT_TRUE(applicationShows(program->pid(), "新增 2 个热词（文件共 2 个，已自动去重）。"));
    program->signal(SIGTERM);
    expectNormalEnd(*program);
}

// On a desktop without a known panel the page itself says what to turn on and where.
TEST_F(SignedInProgram, APermissionButtonWithoutAPanelShowsWhereToGo) {
    const std::string bin = home.root() + "/empty-bin";
    std::filesystem::create_directories(bin);
    auto program = startOnSettings(
        {"PATH=" + bin, "XDG_CURRENT_DESKTOP=openbox", "PULSE_SERVER=unix:" + home.root() + "/no-sound-server"});
    ASSERT_TRUE(waitUntilShown(program->pid(), "打开系统设置")) << "the microphone row offers no settings";
    const std::string guidance = settingsGuidance(PermissionKind::microphone);
    EXPECT_FALSE(applicationShows(program->pid(), guidance));
    ASSERT_TRUE(press(program->pid(), "打开系统设置"));
    EXPECT_TRUE(waitUntilShown(program->pid(), guidance));
    program->signal(SIGTERM);
    expectNormalEnd(*program);
}

}  // namespace
}  // namespace quillon
