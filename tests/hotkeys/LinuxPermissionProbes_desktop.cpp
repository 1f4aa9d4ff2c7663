// The Linux permission probes against private sound and X servers: they answer, and they keep
// answering truly when a server goes away and comes back under their kept connection.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "hotkeys/SoundServerForTest.h"
#include "platform/linux/LinuxPermissionProbes.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/ScopedEnv.h"
#include "support/XServerForTest.h"

namespace quillon::platform::linux_impl {
namespace {

using test::ScopedEnv;
using Reach = MicrophoneReach;

using namespace std::chrono_literals;

// Runs pactl with `arguments` against $PULSE_SERVER; its first line of output.
std::string pactl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/pactl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    test::ChildProcess tool(argv);
    const test::HangDeadline deadline;
    const std::string line = tool.readLine(deadline.left()).value_or("");
    EXPECT_EQ(tool.wait(deadline.left()), 0) << arguments.front();
    return line;
}

TEST(LinuxPermissionProbesDesktop, MicrophoneFollowsTheSoundServer) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run under scripts/test)";
    test::SoundServerForTest server;
    ScopedEnv toPrivateServer("PULSE_SERVER", server.address());
    LinuxPermissionProbes probes(2000ms);
    EXPECT_EQ(probes.microphoneReach(), Reach::noSoundServer) << "no server yet";
    ASSERT_TRUE(server.start());
    EXPECT_EQ(probes.microphoneReach(), Reach::reachable);
    EXPECT_EQ(probes.microphoneReach(), Reach::reachable) << "asked again over the kept connection";
    server.stop();
    EXPECT_EQ(probes.microphoneReach(), Reach::noSoundServer) << "the server went away";
    ASSERT_TRUE(server.start());
    EXPECT_EQ(probes.microphoneReach(), Reach::reachable) << "reconnected to the restarted server";
}

TEST(LinuxPermissionProbesDesktop, MicrophoneNeedsARecordingSource) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run under scripts/test)";
    test::SoundServerForTest server(test::SoundServerForTest::Devices::outputOnly);
    ASSERT_TRUE(server.start());
    ScopedEnv toPrivateServer("PULSE_SERVER", server.address());
    EXPECT_EQ(LinuxPermissionProbes(2000ms).microphoneReach(), Reach::noRecordingSource)
        << "an output's monitor is no microphone";
}

TEST(LinuxPermissionProbesDesktop, MicrophoneFollowsSourcesComingAndGoing) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "no test sound server (run under scripts/test)";
    test::SoundServerForTest server(test::SoundServerForTest::Devices::outputOnly);
    ASSERT_TRUE(server.start());
    ScopedEnv toPrivateServer("PULSE_SERVER", server.address());
    LinuxPermissionProbes probes(2000ms);
    EXPECT_EQ(probes.microphoneReach(), Reach::noRecordingSource) << "only an output";
    const std::string module = pactl({"load-module", "module-null-source", "source_name=latemic"});
    ASSERT_FALSE(module.empty());
    // The probe lists the sources again once the server's announcement of the change has
    // reached it, which may come after pactl's answer: a user's next probe sees it, so the test
    // asks until it does.
    EXPECT_TRUE(test::waitUntil([&] { return probes.microphoneReach() == Reach::reachable; }))
        << "a recording source came";
    pactl({"unload-module", module});
    EXPECT_TRUE(test::waitUntil([&] { return probes.microphoneReach() == Reach::noRecordingSource; })) << "and went";
}

// Asking again over a kept connection needs no answer from an unchanged server: with the
// server held (SIGSTOP) the probe still answers, and truly. One that asked would wait on the held
// server: the sound probe out its own time-out, then answering false; the display's for good,
// until the hang limit calls it hung. A busy machine makes the answer late, never wrong.
TEST(LinuxPermissionProbesDesktop, AskingAgainWaitsOnNoServer) {
    if (!std::getenv("PULSE_SERVER") || !std::getenv("DISPLAY")) GTEST_SKIP() << "run under scripts/test";
    test::SoundServerForTest sound;
    ASSERT_TRUE(sound.start());
    ScopedEnv toPrivateServer("PULSE_SERVER", sound.address());
    test::XServerForTest display({});
    ASSERT_FALSE(display.display().empty());
    LinuxPermissionProbes probes(2000ms, display.display());

    struct Case {
        const char* name;
        std::function<bool()> probe;
        std::function<void(int)> signal;
    };
    const Case cases[] = {
        {"microphone", [&] { return probes.microphoneReach() == Reach::reachable; }, [&](int s) { sound.signal(s); }},
        {"key listening", [&] { return probes.keyListeningAllowed(); }, [&](int s) { display.signal(s); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.probe()) << c.name << ": first answer";
        c.signal(SIGSTOP);
        auto answer = std::async(std::launch::async, c.probe);
        const bool answered = answer.wait_for(test::kHangLimit) == std::future_status::ready;
        c.signal(SIGCONT);  // lets a probe that did ask finish
        EXPECT_TRUE(answered) << c.name << ": waited on the held server";
        EXPECT_TRUE(answer.get()) << c.name;
    }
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
