// The Linux permission probes against the test session's PulseAudio and Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "hotkeys/XServerForTest.h"
#include "platform/linux/LinuxPermissionProbes.h"
#include "support/ScopedEnv.h"

namespace quillon::platform::linux_impl {
namespace {

using test::ScopedEnv;

using namespace std::chrono_literals;


TEST(LinuxPermissionProbesDesktop, Microphone) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run under scripts/test)";
    LinuxPermissionProbes probes(2000ms);
    EXPECT_TRUE(probes.microphoneReachable());
    ScopedEnv noServer("PULSE_SERVER", "unix:/nonexistent/quillon-no-pulse");
    EXPECT_FALSE(probes.microphoneReachable());
}

TEST(LinuxPermissionProbesDesktop, KeyListening) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test)";
    EXPECT_TRUE(LinuxPermissionProbes().keyListeningAllowed());
    test::XServerForTest withoutGenericEvents({"-extension", "Generic Event Extension"});
    ASSERT_FALSE(withoutGenericEvents.display().empty());
    EXPECT_FALSE(LinuxPermissionProbes(1000ms, withoutGenericEvents.display()).keyListeningAllowed());
    EXPECT_FALSE(LinuxPermissionProbes(1000ms, ":9999").keyListeningAllowed()) << "no such display";
}

}  // namespace
}  // namespace quillon::platform::linux_impl
