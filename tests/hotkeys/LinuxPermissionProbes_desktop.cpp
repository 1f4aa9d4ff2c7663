// The Linux permission probes against private sound and X servers: they answer, and they keep
// answering truly when a server goes away and comes back under their kept connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "hotkeys/SoundServerForTest.h"
#include "hotkeys/XServerForTest.h"
#include "platform/linux/LinuxPermissionProbes.h"
#include "support/ScopedEnv.h"

namespace quillon::platform::linux_impl {
namespace {

using test::ScopedEnv;

using namespace std::chrono_literals;

TEST(LinuxPermissionProbesDesktop, MicrophoneFollowsTheSoundServer) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run under scripts/test)";
    test::SoundServerForTest server;
    ScopedEnv toPrivateServer("PULSE_SERVER", server.address());
    LinuxPermissionProbes probes(2000ms);
    EXPECT_FALSE(probes.microphoneReachable()) << "no server yet";
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(probes.microphoneReachable());
    EXPECT_TRUE(probes.microphoneReachable()) << "asked again over the kept connection";
    server.stop();
    EXPECT_FALSE(probes.microphoneReachable()) << "the server went away";
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(probes.microphoneReachable()) << "reconnected to the restarted server";
}

TEST(LinuxPermissionProbesDesktop, MicrophoneNeedsARecordingSource) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run under scripts/test)";
    test::SoundServerForTest server(test::SoundServerForTest::Devices::outputOnly);
    ASSERT_TRUE(server.start());
    ScopedEnv toPrivateServer("PULSE_SERVER", server.address());
    EXPECT_FALSE(LinuxPermissionProbes(2000ms).microphoneReachable()) << "an output's monitor is no microphone";
}

TEST(LinuxPermissionProbesDesktop, KeyListening) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test)";
    EXPECT_TRUE(LinuxPermissionProbes().keyListeningAllowed());
    test::XServerForTest withoutGenericEvents({"-extension", "Generic Event Extension"});
    ASSERT_FALSE(withoutGenericEvents.display().empty());
    EXPECT_FALSE(LinuxPermissionProbes(1000ms, withoutGenericEvents.display()).keyListeningAllowed());
    EXPECT_FALSE(LinuxPermissionProbes(1000ms, ":9999").keyListeningAllowed()) << "no such display";
}

TEST(LinuxPermissionProbesDesktop, KeyListeningFollowsTheDisplay) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test)";
    std::optional<test::XServerForTest> server(std::in_place, std::vector<std::string>{});
    const std::string display = server->display();
    ASSERT_FALSE(display.empty());
    LinuxPermissionProbes probes(1000ms, display);
    EXPECT_TRUE(probes.keyListeningAllowed());
    EXPECT_TRUE(probes.keyListeningAllowed()) << "asked again over the kept connection";
    server.reset();
    EXPECT_FALSE(probes.keyListeningAllowed()) << "the display went away";
    server.emplace(std::vector<std::string>{display});
    ASSERT_EQ(server->display(), display);
    EXPECT_TRUE(probes.keyListeningAllowed()) << "reconnected to the restarted display";
}

}  // namespace
}  // namespace quillon::platform::linux_impl
