#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/Files.h"
#include "platform/linux/LinuxBundleInfo.h"
#include "platform/linux/LinuxPreferences.h"
#include "platform/linux/ProcWorkspace.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "support/TempHome.h"

namespace quillon::platform::linux_impl {
namespace {

class LinuxPortsTest : public test::TempHomeTest {};

TEST_F(LinuxPortsTest, PreferencesSurviveARestartAndLiveUnderXdgConfigHome) {
    EXPECT_EQ(LinuxPreferences::defaultPath(), home.root() + "/config/quillon/preferences.json");
    {
        LinuxPreferences prefs;
        EXPECT_FALSE(prefs.string("qn_device_id"));
        EXPECT_TRUE(prefs.setString("qn_device_id", "ABC"));
        EXPECT_TRUE(prefs.setBoolean("flag", true));
    }
    LinuxPreferences again;
    EXPECT_EQ(again.string("qn_device_id"), "ABC");
    EXPECT_EQ(again.boolean("flag"), true);
    EXPECT_FALSE(again.boolean("qn_device_id"));  // a text is no Boolean
    again.remove("flag");
    EXPECT_FALSE(LinuxPreferences().boolean("flag"));
    EXPECT_EQ(test::fileMode(LinuxPreferences::defaultPath()), 0600);
    EXPECT_EQ(test::fileMode(home.root() + "/config/quillon"), 0700);
}

TEST_F(LinuxPortsTest, DamagedPreferencesFileIsKeptAsideBeforeTheFirstWrite) {
    const std::string path = LinuxPreferences::defaultPath();
    test::writeText(path, "{damaged");
    LinuxPreferences prefs;
    EXPECT_FALSE(prefs.string("anything"));
    EXPECT_EQ(test::readText(path), "{damaged");  // reading changes nothing
    EXPECT_TRUE(prefs.setString("k", "v"));
    bool keptAside = false;
    for (const auto& e : std::filesystem::directory_iterator(files::parentDirectory(path)))
        if (e.path().filename().string().rfind("preferences.json.unreadable-", 0) == 0)
            keptAside = test::readText(e.path().string()) == "{damaged";
    EXPECT_TRUE(keptAside);
}

TEST_F(LinuxPortsTest, BundleInfoReadsInfoJson) {
    test::writeText(
        home.root() + "/bin/Info.json",
        R"({"CFBundleShortVersionString": "1.1.9", "CFBundleVersion": 40, "QuillonDistributionChannel": "developer-id"})");
    LinuxBundleInfo info(home.root() + "/bin");
    EXPECT_EQ(info.string("CFBundleShortVersionString"), "1.1.9");
    EXPECT_FALSE(info.string("CFBundleVersion"));  // not a text
    EXPECT_FALSE(info.string("missing"));
    EXPECT_EQ(info.resourceDirectory(), home.root() + "/bin/assets");
}

// The program finds Info.json and its assets beside itself in a build tree, under the prefix's
// share/quillon once installed (whatever the prefix), and beside itself when neither has them.
TEST_F(LinuxPortsTest, BundleInfoFindsTheBuildTreeOrTheInstalledData) {
    const std::string buildBin = home.root() + "/build/bin";
    test::writeText(buildBin + "/Info.json", R"({"CFBundleIdentifier": "com.quillon.app"})");
    // A build tree that also sits in a prefix layout keeps its own files.
    test::writeText(home.root() + "/build/share/quillon/Info.json", "{}");
    const std::string prefix = home.root() + "/opt/q";
    test::writeText(prefix + "/share/quillon/Info.json", R"({"CFBundleIdentifier": "com.quillon.app"})");
    std::filesystem::create_directories(prefix + "/bin");
    std::filesystem::create_directories(home.root() + "/bare/bin");

    EXPECT_EQ(LinuxBundleInfo::dataDirectoryFor(buildBin), buildBin);
    EXPECT_EQ(LinuxBundleInfo::dataDirectoryFor(prefix + "/bin"), prefix + "/share/quillon");
    EXPECT_EQ(LinuxBundleInfo::dataDirectoryFor(home.root() + "/bare/bin"), home.root() + "/bare/bin");

    LinuxBundleInfo installed(LinuxBundleInfo::dataDirectoryFor(prefix + "/bin"));
    EXPECT_EQ(installed.string("CFBundleIdentifier"), "com.quillon.app");
    EXPECT_EQ(installed.resourceDirectory(), prefix + "/share/quillon/assets");
}

TEST(ProcWorkspace, ListsThisProcess) {
    ProcWorkspace ws;
    const auto apps = ws.runningApplications();
    auto self = std::find_if(apps.begin(), apps.end(), [](const RunningApplication& a) { return a.pid == ::getpid(); });
    ASSERT_NE(self, apps.end());
    EXPECT_FALSE(self->terminated);
    EXPECT_EQ(self->bundleIdentifier, "quillon_platform_tests");
}

// The narrowed listing finds what the full one finds for the identities asked, and
// nothing else; a zombie child reads as terminated.
TEST(ProcWorkspace, NarrowedListingAgreesWithTheFullOne) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    // Until it is reaped the child is a zombie: wait for its exit without reaping it.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    ProcWorkspace ws;
    const auto narrowed = ws.runningApplications(std::set<std::string>{"quillon_platform_tests"});
    const auto self = std::find_if(narrowed.begin(), narrowed.end(), [](const auto& a) { return a.pid == ::getpid(); });
    ASSERT_NE(self, narrowed.end());
    EXPECT_FALSE(self->terminated);
    EXPECT_FALSE(self->name.empty());
    for (const auto& app : narrowed) EXPECT_EQ(app.bundleIdentifier, "quillon_platform_tests");
    EXPECT_TRUE(ws.runningApplications(std::set<std::string>{"com.quillon.app.none"}).empty());
    const auto all = ws.runningApplications();
    const auto zombie = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.pid == child; });
    // A zombie has no executable link left, so it cannot be one of the identities asked.
    if (zombie != all.end()) {
        EXPECT_TRUE(zombie->terminated || !zombie->bundleIdentifier);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST(ProcWorkspace, ExecutableNamesMapToIdentities) {
    EXPECT_EQ(ProcWorkspace::bundleIdentifierForExecutable("/usr/bin/quillon"), "com.quillon.app");
    EXPECT_EQ(ProcWorkspace::bundleIdentifierForExecutable("/opt/q/quillon (deleted)"), "com.quillon.app");
    EXPECT_EQ(ProcWorkspace::bundleIdentifierForExecutable("/usr/bin/quillon-ime-host"),
              "wqn.mcydsks.obbbsko.wpavwylip");
    EXPECT_EQ(ProcWorkspace::bundleIdentifierForExecutable("/usr/bin/gedit"), "gedit");
    EXPECT_FALSE(ProcWorkspace::bundleIdentifierForExecutable(""));
}

TEST(X11Workspace, DisplayNamesCompareByHostAndNumber) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    for (const Case& c : std::initializer_list<Case>{
             {":0", ":0", true},
             {":0", ":0.1", true},    // another screen of the same server
             {":0", "unix:0", true},  // the local socket either way
             {":12", ":1", false},
             {":0", "remote:0", false},  // another machine's server
             {":0", "", false},          // no display at all
             {":0", "unix", false},
             {":x", ":x", false},  // unreadable on both sides is no match
         }) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(X11Workspace::sameDisplay(c.a, c.b), c.same);
        EXPECT_EQ(X11Workspace::sameDisplay(c.b, c.a), c.same);
    }
}

// Scrolling moves no focus, so only the buttons of a click count as the user's move elsewhere.
TEST(XInput2KeyEventSource, TheWheelsButtonsAreNoClick) {
    using Kind = KeyEventSource::Kind;
    struct Case {
        std::uint32_t button;
        Kind kind;
    };
    for (const Case& c : std::initializer_list<Case>{
             {1, Kind::buttonDown},   // left
             {2, Kind::buttonDown},   // middle
             {3, Kind::buttonDown},   // right
             {4, Kind::wheelTurned},  // wheel up
             {5, Kind::wheelTurned},  // wheel down
             {6, Kind::wheelTurned},  // wheel left
             {7, Kind::wheelTurned},  // wheel right
             {8, Kind::buttonDown},   // back
             {9, Kind::buttonDown},   // forward
             {10, Kind::buttonDown},
         }) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(kindOfButtonPress(c.button), c.kind);
    }
}

}  // namespace
}  // namespace quillon::platform::linux_impl
