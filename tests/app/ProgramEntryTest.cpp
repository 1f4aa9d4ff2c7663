/*
 * Checks the decisions made around program start: which mode the arguments select, whether a test
 * backend route applies, whether another copy is running, and which identity texts the program
 * shows. The mode and instance rules are tested as plain functions over tables of input, each case
 * naming itself on failure. The route, the running applications and the version texts come from a
 * simulated bundle or workspace, which the tests fill before they ask.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/ProgramEntry.h"
#include "platform/sim/SimBundleInfo.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

// Plain self-test switches count at any position but must match exactly, so "=1" at the end spoils
// one. If several are given, public beta wins over quick op, and quick op over paste policy. The
// bridge switch is stricter: it must come first and be followed by exactly one argument, otherwise
// it is ignored and the other switches decide.
TEST(ProgramEntry, ModeChoice) {
    struct Case {
        std::vector<std::string> args;
        LaunchMode mode;
    } cases[] = {
        {{"quillon"}, LaunchMode::application},
        {{"quillon", "--public-beta-self-test"}, LaunchMode::publicBetaSelfTest},
        {{"quillon", "-x", "--quick-op-self-test"}, LaunchMode::quickOpSelfTest},
        {{"quillon", "--quick-op-self-test", "--public-beta-self-test"}, LaunchMode::publicBetaSelfTest},
        {{"quillon", "--paste-policy-self-test", "--quick-op-self-test"}, LaunchMode::quickOpSelfTest},
        {{"quillon", "a", "--paste-policy-self-test"}, LaunchMode::pastePolicySelfTest},
        {{"quillon", "--ime-bridge-self-test", "/tmp/bridge"}, LaunchMode::imeBridgeSelfTest},
        {{"quillon", "--ime-bridge-self-test"}, LaunchMode::application},
        {{"quillon", "--ime-bridge-self-test", "/tmp/bridge", "more"}, LaunchMode::application},
        {{"quillon", "/tmp/bridge", "--ime-bridge-self-test"}, LaunchMode::application},
        {{"quillon", "--ime-bridge-self-test", "x", "--paste-policy-self-test"}, LaunchMode::pastePolicySelfTest},
        {{"quillon", "--public-beta-self-test=1"}, LaunchMode::application},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(selectLaunchMode(c.args), c.mode) << joined;
    }
}

// The end-to-end test's backend double is reached only through a whole route whose roots can be
// read; anything else leaves the program on the real backend.
TEST(ProgramEntry, TestBackendRoute) {
    test::TempHome home;
    const std::string ca = home.root() + "/ca.pem";
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the route is read.
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----";
    platform::sim::SimBundleInfo bundle;
    EXPECT_FALSE(testBackendRoute(bundle)) << "the shipped bundle names no route";

    bundle.set("QuillonTestBackendConnectTo", "api.example.com:443:127.0.0.1:8443");
    bundle.set("QuillonTestTrustedCertificatesFile", ca);
    const auto route = testBackendRoute(bundle);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->connectTo, "api.example.com:443:127.0.0.1:8443");
    EXPECT_EQ(route->connectHost, "127.0.0.1");
    EXPECT_EQ(route->connectPort, "8443");
    EXPECT_EQ(route->caFile, ca);
    EXPECT_EQ(route->caPem, "-----BEGIN CERTIFICATE-----");

    struct Case {
        std::string connectTo;
        std::string caFile;
    };
    // The route needs exactly four parts between colons, the last two being the host and port to
    // connect to. The cases have three parts, five parts, and a good route whose certificate file
    // does not exist.
    const Case unusable[] = {
        {"api.example.com:443:127.0.0.1", ca},
        {"api.example.com:443:127.0.0.1:8443:1", ca},
        {"api.example.com:443:127.0.0.1:8443", home.root() + "/missing.pem"},
    };
    for (const auto& c : unusable) {
        bundle.set("QuillonTestBackendConnectTo", c.connectTo);
        bundle.set("QuillonTestTrustedCertificatesFile", c.caFile);
        EXPECT_FALSE(testBackendRoute(bundle)) << c.connectTo << " " << c.caFile;
    }
    // The good route is set again, so the missing certificate entry is the only reason left to
    // refuse it.
    bundle.erase("QuillonTestTrustedCertificatesFile");
    bundle.set("QuillonTestBackendConnectTo", "api.example.com:443:127.0.0.1:8443");
    EXPECT_FALSE(testBackendRoute(bundle)) << "a route without its roots";
}

// The own process, number 100, is skipped whatever its identifier. Any other process counts if its
// identifier matches one of the two known ones exactly, including case; one without an identifier
// never does.
TEST(ProgramEntry, OtherInstance) {
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        std::vector<ApplicationIdentity> apps;
        bool expected;
    } cases[] = {
        {"empty", {}, false},
        {"only me", {{100, "com.quillon.app"}}, false},
        {"me as the prototype host", {{100, "wqn.mcydsks.obbbsko.wpavwylip"}}, false},
        {"another official", {{100, "com.quillon.app"}, {200, "com.quillon.app"}}, true},
        {"another prototype host", {{201, "wqn.mcydsks.obbbsko.wpavwylip"}}, true},
        {"unrelated and unnamed", {{300, "org.gnome.gedit"}, {301, none}}, false},
        {"case matters", {{302, "COM.QUILLON.APP"}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasOtherInstance(100, c.apps), c.expected) << c.name;
}

TEST(ProgramEntry, RunningApplicationsSkipFinishedOnes) {
    test::TempHome home;
    // Neither entry may count: the first is this test process itself, the second has another
    // number but is marked as finished.
    home.workspace().setRunningApplications({{static_cast<std::int32_t>(::getpid()), "com.quillon.app", "quillon"},
                                             {999999, "com.quillon.app", "quillon", true}});
    EXPECT_FALSE(isAnotherInstanceRunning());
    // This replaces the whole list, leaving one live process with a foreign number.
    home.workspace().setRunningApplications({{999998, "com.quillon.app", "quillon"}});
    EXPECT_TRUE(isAnotherInstanceRunning());
}

TEST(ProgramEntry, IdentityValuesComeFromTheBundle) {
    test::TempHome home;  // the simulated bundle carries this build's values
    EXPECT_EQ(appVersion(), "1.1.9");
    EXPECT_EQ(appBuild(), "40");
    EXPECT_EQ(appVersionLabel(), "1.1.9（40）");
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix.
    EXPECT_EQ(productSiteURL().rfind("https://", 0), 0u);
    EXPECT_EQ(shareInviteText(), "邀请你体验 Quillon：用语音轻松写文字，适合聊天、邮件和工作记录。\n官网：" +
                                     productSiteURL() + "\n当前为公测版，下载开放信息请见官网。");
}

}  // namespace
}  // namespace quillon
