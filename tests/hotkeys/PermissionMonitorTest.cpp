#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "hotkeys/HotkeyTestSupport.h"
#include "hotkeys/PermissionMonitor.h"
#include "platform/sim/SimPermissionProbes.h"
#include "platform/sim/SimUrlOpener.h"

namespace quillon {
namespace {

using namespace test;
using Health = ShortcutRuntimeHealth;
using Status = MicrophoneAuthorizationStatus;

class PermissionMonitorTest : public HotkeyRuntimeTest {
protected:
    PermissionMonitorTest() {
        platform::setPermissionProbes(probes);
        platform::setUrlOpener(opener);
    }
    ~PermissionMonitorTest() override {
        // No worker may still be about to report to a main loop that goes away.
        if (monitor) answer();
    }
    void make(PermissionMonitor::AccessibilityAccess access = {}) {
        monitor = PermissionMonitor::create(runtime);
        monitor->setAccessibilityAccess(std::move(access));
        answer();
    }
    // Lets the probes of every refresh so far answer and be published.
    void answer() {
        ASSERT_TRUE(home.loop().runUntil([&] { return !monitor->probeInFlight(); }));
        home.loop().runUntilIdle();
    }
    bool healthy() const { return monitor->shortcutListenerHealthy().get(); }

    std::shared_ptr<platform::sim::SimPermissionProbes> probes = std::make_shared<platform::sim::SimPermissionProbes>();
    std::shared_ptr<platform::sim::SimUrlOpener> opener = std::make_shared<platform::sim::SimUrlOpener>();
    std::shared_ptr<PermissionMonitor> monitor;
};

TEST_F(PermissionMonitorTest, StartsFalseThenPublishesTheProbesAnswers) {
    probes->setMicrophoneReachable(false);
    monitor = PermissionMonitor::create(runtime);
    // Nothing is known before the probes answer, and nothing blocks to find out.
    EXPECT_FALSE(monitor->microphoneAuthorized().get());
    EXPECT_EQ(monitor->microphoneAuthorizationStatus().get(), Status::notDetermined);
    EXPECT_FALSE(monitor->inputMonitoringAuthorized().get());
    EXPECT_FALSE(monitor->hasTimer());

    std::atomic<bool> probedOnMain{false};
    monitor->setAccessibilityAccess({[&] {
                                         probedOnMain = MainQueue::shared().isCurrent();
                                         return true;
                                     },
                                     nullptr});
    monitor->refresh();
    answer();
    EXPECT_FALSE(probedOnMain.load());
    EXPECT_EQ(monitor->microphoneAuthorizationStatus().get(), Status::denied);
    EXPECT_FALSE(monitor->microphoneAuthorized().get());
    EXPECT_TRUE(monitor->accessibilityAuthorized().get());
    EXPECT_TRUE(monitor->postEventAuthorized().get());
    EXPECT_TRUE(monitor->inputMonitoringAuthorized().get());
    // Key listening is possible and the listener was down: it was started.
    EXPECT_EQ(health(), Health::active);
    EXPECT_TRUE(healthy());
}

TEST_F(PermissionMonitorTest, RestartsTheListenerWithinOneRefreshOnOneTimer) {
    probes->setKeyListeningAllowed(false);
    source->setAccessAllowed(false);
    make();
    EXPECT_FALSE(runtime->start());
    ASSERT_EQ(health(), Health::permissionDenied);

    monitor->start();
    monitor->start();
    answer();
    EXPECT_TRUE(monitor->hasTimer());
    EXPECT_FALSE(healthy());

    probes->setKeyListeningAllowed(true);
    source->setAccessAllowed(true);
    const int before = probes->keyListeningCalls();
    home.loop().advance(PermissionMonitor::kPollInterval);
    answer();
    EXPECT_EQ(probes->keyListeningCalls(), before + 1) << "one timer, one probe per interval";
    EXPECT_EQ(source->startCount(), 1);
    EXPECT_EQ(health(), Health::active);
    EXPECT_TRUE(healthy());
}

TEST_F(PermissionMonitorTest, LeavesASecureInputListenerAloneAndStopsOneThatLostAccess) {
    make();
    ASSERT_EQ(health(), Health::active);
    secure->setState(platform::SecureInput::State::on);
    tap(kRightOption, 0ms);
    settle();
    ASSERT_EQ(health(), Health::secureInput);
    monitor->refresh();
    answer();
    EXPECT_FALSE(healthy());
    EXPECT_EQ(source->startCount(), 1) << "no restart is tried";
    EXPECT_EQ(health(), Health::secureInput);

    // The display stops allowing key listening while the listener runs.
    probes->setKeyListeningAllowed(false);
    monitor->refresh();
    answer();
    EXPECT_EQ(health(), Health::permissionDenied);
    EXPECT_FALSE(source->running());
    EXPECT_FALSE(monitor->inputMonitoringAuthorized().get());
}

TEST_F(PermissionMonitorTest, PublishesOnlyChanges) {
    make();
    int changes = 0;
    auto subscription = monitor->subscribeChanges([&] { ++changes; });
    monitor->refresh();
    answer();
    monitor->refresh();
    answer();
    EXPECT_EQ(changes, 0);
    probes->setMicrophoneReachable(false);
    monitor->refresh();
    answer();
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(monitor->microphoneAuthorized().get());
}

TEST_F(PermissionMonitorTest, RequestsOpenTheFixedSettingsPages) {
    std::atomic<int> trustRequests{0};
    std::atomic<bool> trusted{false};
    make({[&] { return trusted.load(); },
          [&] {
              ++trustRequests;
              trusted = true;
          }});
    ASSERT_EQ(monitor->microphoneAuthorizationStatus().get(), Status::authorized);
    monitor->requestMicrophone();
    answer();
    EXPECT_TRUE(opener->opened().empty()) << "a reachable microphone needs no settings";

    probes->setMicrophoneReachable(false);
    monitor->refresh();
    answer();
    monitor->requestMicrophone();
    EXPECT_EQ(opener->opened(), std::vector<std::string>{"settings://sound"});

    // Accessibility: asked for, its page opened, and the new trust shows 1 s later.
    monitor->requestAccessibility();
    EXPECT_EQ(opener->opened().back(), "settings://accessibility");
    ASSERT_TRUE(home.loop().runUntil([&] { return trustRequests.load() == 1; }));
    home.loop().advance(PermissionMonitor::kSettingsRefreshDelay);
    answer();
    EXPECT_TRUE(monitor->accessibilityAuthorized().get());
    EXPECT_TRUE(monitor->postEventAuthorized().get());

    // Key listening: the keyboard page, and 1 s later the listener is started.
    runtime->stop();
    monitor->requestInputMonitoring();
    EXPECT_EQ(opener->opened().back(), "settings://input/keyboard");
    EXPECT_EQ(health(), Health::stopped);
    home.loop().advance(PermissionMonitor::kSettingsRefreshDelay);
    answer();
    EXPECT_EQ(health(), Health::active);
    EXPECT_TRUE(healthy());

    // A page the desktop cannot open is logged, and the monitor carries on.
    opener->setAccepts(false);
    monitor->openSettings(PermissionSettingsPage::microphone);
    home.loop().advance(PermissionMonitor::kSettingsRefreshDelay);
    answer();
    EXPECT_EQ(opener->opened().back(), "settings://sound");
}

}  // namespace
}  // namespace quillon
