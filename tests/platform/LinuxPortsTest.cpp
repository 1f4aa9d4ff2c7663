#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/Files.h"
#include "platform/linux/LinuxBundleInfo.h"
#include "platform/linux/LinuxPreferences.h"
#include "platform/linux/ProcWorkspace.h"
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

TEST(ProcWorkspace, ListsThisProcess) {
    ProcWorkspace ws;
    const auto apps = ws.runningApplications();
    auto self = std::find_if(apps.begin(), apps.end(), [](const RunningApplication& a) { return a.pid == ::getpid(); });
    ASSERT_NE(self, apps.end());
    EXPECT_FALSE(self->terminated);
    EXPECT_EQ(self->bundleIdentifier, "quillon_platform_tests");
}

TEST(ProcWorkspace, ExecutableNamesMapToIdentities) {
    EXPECT_EQ(ProcWorkspace::bundleIdentifierForExecutable("/usr/bin/quillon"), "com.quillon.app");
    EXPECT_EQ(ProcWorkspace::bundleIdentifierForExecutable("/opt/q/quillon (deleted)"), "com.quillon.app");
    EXPECT_EQ(ProcWorkspace::bundleIdentifierForExecutable("/usr/bin/quillon-ime-host"),
              "wqn.mcydsks.obbbsko.wpavwylip");
    EXPECT_EQ(ProcWorkspace::bundleIdentifierForExecutable("/usr/bin/gedit"), "gedit");
    EXPECT_FALSE(ProcWorkspace::bundleIdentifierForExecutable(""));
}

}  // namespace
}  // namespace quillon::platform::linux_impl
