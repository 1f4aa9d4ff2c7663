/*
 * Checks the permission monitor against simulated probes, desktop programs and key source: what it
 * publishes, when it starts or stops the shortcut listener, and which settings panel a request
 * opens. A test changes a simulated answer, triggers a probe with a refresh or by advancing the
 * loop, and calls answer before it reads the published values, because the probes run off the main
 * thread. The last test checks the choice of panel alone, as a table of desktops and installed
 * programs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "hotkeys/HotkeyTestSupport.h"
#include "hotkeys/PermissionMonitor.h"
#include "platform/sim/SimPermissionProbes.h"
#include "platform/sim/SimDesktopPrograms.h"

namespace quillon {
namespace {

using namespace test;
using Health = ShortcutRuntimeHealth;
using Status = MicrophoneAuthorizationStatus;

// Adds a monitor to the simulated listener. The constructor leaves it unmade, so that a test can
// first set what the probes will say and choose whether to look before they have answered.
class PermissionMonitorTest : public HotkeyRuntimeTest {
protected:
    PermissionMonitorTest() {
        platform::setPermissionProbes(probes);
        platform::setDesktopPrograms(programs);
        programs->setDesktops({"GNOME"});
        programs->setInstalled({"gnome-control-center"});
    }
    // Runs before the base classes' destructors, while the loop still exists. The monitor is null
    // when a test ended before making one.
    ~PermissionMonitorTest() override {
        // No worker may still be about to report to a main loop that goes away.
        if (monitor) answer();
    }
    // Creates the monitor and waits for its first answers. It calls no refresh itself, yet tests
    // find the listener active right after it: creating or configuring the monitor already sets
    // off a probe.
    void make(PermissionMonitor::AccessibilityAccess access = {}) {
        monitor = PermissionMonitor::create(runtime);
        monitor->setAccessibilityAccess(std::move(access));
        answer();
    }
    // Lets the probes of every refresh so far answer and be published.
    void answer() {
        // A fatal failure here leaves only this helper, not the calling test, which goes on with
        // whatever was published so far.
        ASSERT_TRUE(home.loop().runUntil([&] { return !monitor->probeInFlight(); }));
        home.loop().runUntilIdle();
    }
    bool healthy() const { return monitor->shortcutListenerHealthy().get(); }

    std::shared_ptr<platform::sim::SimPermissionProbes> probes = std::make_shared<platform::sim::SimPermissionProbes>();
    std::shared_ptr<platform::sim::SimDesktopPrograms> programs = std::make_shared<platform::sim::SimDesktopPrograms>();
    std::shared_ptr<PermissionMonitor> monitor;
};

// Makes the monitor by hand instead of through make, which would wait for the answers and hide the
// values that hold before them.
TEST_F(PermissionMonitorTest, StartsFalseThenPublishesTheProbesAnswers) {
    probes->setMicrophoneReach(platform::MicrophoneReach::noSoundServer);
    monitor = PermissionMonitor::create(runtime);
    // Nothing is known before the probes answer, and nothing blocks to find out.
    EXPECT_FALSE(monitor->microphoneAuthorized().get());
    EXPECT_EQ(monitor->microphoneAuthorizationStatus().get(), Status::notDetermined);
    EXPECT_FALSE(monitor->inputMonitoringAuthorized().get());
    EXPECT_FALSE(monitor->hasTimer());

    // Atomic because the callback that writes it runs on another thread than the test.
    std::atomic<bool> probedOnMain{false};
    // The first callback tells whether access is trusted, the second asks the user for it. The
    // second may be null here because this test never requests accessibility.
    monitor->setAccessibilityAccess({[&] {
                                         probedOnMain = MainQueue::shared().isCurrent();
                                         return true;
                                     },
                                     nullptr});
    monitor->refresh();
    answer();
    // The flag also starts as false, so this proves something only together with the accessibility
    // value below, which is true because the callback ran.
    EXPECT_FALSE(probedOnMain.load());
    // Nothing was denied: no sound server answered.
    EXPECT_EQ(monitor->microphoneAuthorizationStatus().get(), Status::noSoundServer);
    EXPECT_FALSE(monitor->microphoneAuthorized().get());
    EXPECT_TRUE(monitor->accessibilityAuthorized().get());
    EXPECT_TRUE(monitor->postEventAuthorized().get());
    EXPECT_TRUE(monitor->inputMonitoringAuthorized().get());
    // Key listening is possible and the listener was down: it was started.
    EXPECT_EQ(health(), Health::active);
    EXPECT_TRUE(healthy());
}

// Both the probe and the key source refuse at first: the probe decides what the monitor believes,
// the source whether a start succeeds. Both have to be allowed again before the listener can
// recover.
TEST_F(PermissionMonitorTest, RestartsTheListenerWithinOneRefreshOnOneTimer) {
    probes->setKeyListeningAllowed(false);
    source->setAccessAllowed(false);
    make();
    EXPECT_FALSE(runtime->start());
    ASSERT_EQ(health(), Health::permissionDenied);

    // The second start must not add a second timer; the probe count after one interval would then
    // rise by two.
    monitor->start();
    monitor->start();
    answer();
    EXPECT_TRUE(monitor->hasTimer());
    EXPECT_FALSE(healthy());

    probes->setKeyListeningAllowed(true);
    source->setAccessAllowed(true);
    // Taken after the probes of start have answered, so the difference below counts just what the
    // timer sets off.
    const int before = probes->keyListeningCalls();
    home.loop().advance(PermissionMonitor::kPollInterval);
    answer();
    EXPECT_EQ(probes->keyListeningCalls(), before + 1) << "one timer, one probe per interval";
    // The refused start above is not counted, so this single one is the monitor's restart.
    EXPECT_EQ(source->startCount(), 1);
    EXPECT_EQ(health(), Health::active);
    EXPECT_TRUE(healthy());
}

// Two reasons for an unhealthy listener, treated differently: secure input is left to pass without
// a restart, while lost key listening stops the source.
TEST_F(PermissionMonitorTest, LeavesASecureInputListenerAloneAndStopsOneThatLostAccess) {
    make();
    ASSERT_EQ(health(), Health::active);
    secure->setState(platform::SecureInput::State::on);
    // Gives the runtime a key to handle while secure input is on; its health is checked after the
    // queue has settled.
    tap(kRightOption, 0ms);
    settle();
    ASSERT_EQ(health(), Health::secureInput);
    monitor->refresh();
    answer();
    EXPECT_FALSE(healthy());
    // The one start is the one that happened during make.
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
    // Subscribed after make, so the first answers are not counted. Two refreshes with equal
    // answers then give 0 changes, and the one that loses the microphone gives 1.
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

using Started = platform::sim::SimDesktopPrograms::Started;

TEST_F(PermissionMonitorTest, RequestsOpenTheDesktopsSettingsPanels) {
    // Atomic because the access callbacks may run on a worker while the test reads the values.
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
    EXPECT_TRUE(programs->started().empty()) << "a reachable microphone needs no settings";

    probes->setMicrophoneReachable(false);
    monitor->refresh();
    answer();
    monitor->requestMicrophone();
    // No answer is needed before this check: the panel is opened within the request itself.
    EXPECT_EQ(programs->started(), (std::vector<Started>{{"gnome-control-center", {"sound"}}}));

    // Accessibility: asked for, its page opened, and the new trust shows 1 s later.
    monitor->requestAccessibility();
    EXPECT_EQ(programs->started().back(), (Started{"gnome-control-center", {"universal-access"}}));
    // The trust request need not have run when requestAccessibility returns, so the loop runs
    // until it is counted. Only then is the delay advanced, so that the refresh finds the new
    // trust.
    ASSERT_TRUE(home.loop().runUntil([&] { return trustRequests.load() == 1; }));
    home.loop().advance(PermissionMonitor::kSettingsRefreshDelay);
    answer();
    EXPECT_TRUE(monitor->accessibilityAuthorized().get());
    EXPECT_TRUE(monitor->postEventAuthorized().get());

    // Key listening: the keyboard page, and 1 s later the listener is started.
    runtime->stop();
    monitor->requestInputMonitoring();
    EXPECT_EQ(programs->started().back(), (Started{"gnome-control-center", {"keyboard"}}));
    // Opening the page starts nothing by itself; the refresh after the delay finds key listening
    // allowed and starts the listener.
    EXPECT_EQ(health(), Health::stopped);
    home.loop().advance(PermissionMonitor::kSettingsRefreshDelay);
    answer();
    EXPECT_EQ(health(), Health::active);
    EXPECT_TRUE(healthy());

    EXPECT_FALSE(monitor->settingsPageWithoutPanel().get());
}

// Where no panel opens (none known on this desktop, or it fails to start) the monitor names the
// page, for the rows to say where to go, and carries on; the next page that opens clears it.
TEST_F(PermissionMonitorTest, APageWithoutAPanelIsPublishedUntilOneOpens) {
    make();
    int changes = 0;
    auto subscription = monitor->subscribeChanges([&] { ++changes; });
    programs->setDesktops({"openbox"});
    monitor->openSettings(PermissionSettingsPage::accessibility);
    EXPECT_TRUE(programs->started().empty());
    EXPECT_EQ(monitor->settingsPageWithoutPanel().get(), PermissionSettingsPage::accessibility);
    EXPECT_EQ(changes, 1);

    programs->setDesktops({"GNOME"});
    programs->setStarts(false);
    monitor->openSettings(PermissionSettingsPage::keyListening);
    // The simulated programs record the attempt even though it fails, which tells this case from
    // the one above, where no panel was known and nothing was tried.
    EXPECT_EQ(programs->started().size(), 1u);
    EXPECT_EQ(monitor->settingsPageWithoutPanel().get(), PermissionSettingsPage::keyListening);

    programs->setStarts(true);
    monitor->openSettings(PermissionSettingsPage::keyListening);
    EXPECT_FALSE(monitor->settingsPageWithoutPanel().get());
    // One change for the accessibility page, one when the key listening page takes its place, and
    // one when the page is cleared.
    EXPECT_EQ(changes, 3);
    // Lets a refresh still waiting on the settings delay run and answer before the test ends.
    home.loop().advance(PermissionMonitor::kSettingsRefreshDelay);
    answer();
}

// The panel for each page by desktop and installed programs: the desktop's own settings first,
// then a sound mixer for the microphone on any desktop, else nothing.
TEST(SettingsPanelCommand, PicksTheRunningDesktopsPanelOrAMixer) {
    using Page = PermissionSettingsPage;
    using Command = std::optional<SettingsPanelCommand>;
    // One desktop can go by several names, as in the pair ubuntu and GNOME. An expected nullopt
    // means that no panel is offered.
    struct Case {
        const char* name;
        std::vector<std::string> desktops, installed;
        Page page;
        Command expected;
    };
    // The rows pin the order of choice. KDE with both programs installed gets systemsettings,
    // GNOME with only a mixer gets the mixer for the microphone, and XFCE with a mixer gets
    // nothing for accessibility.
    const Case cases[] = {
        {"GNOME sound", {"GNOME"}, {"gnome-control-center"}, Page::microphone,
         SettingsPanelCommand{"gnome-control-center", {"sound"}}},
        {"Ubuntu's GNOME accessibility", {"ubuntu", "GNOME"}, {"gnome-control-center"}, Page::accessibility,
         SettingsPanelCommand{"gnome-control-center", {"universal-access"}}},
        {"GNOME keyboard, name in any case", {"gnome"}, {"gnome-control-center"}, Page::keyListening,
         SettingsPanelCommand{"gnome-control-center", {"keyboard"}}},
        {"KDE sound", {"KDE"}, {"systemsettings", "pavucontrol"}, Page::microphone,
         SettingsPanelCommand{"systemsettings", {"kcm_pulseaudio"}}},
        {"Plasma 5 accessibility", {"KDE"}, {"systemsettings5"}, Page::accessibility,
         SettingsPanelCommand{"systemsettings5", {"kcm_access"}}},
        {"KDE shortcuts", {"KDE"}, {"systemsettings"}, Page::keyListening,
         SettingsPanelCommand{"systemsettings", {"kcm_keys"}}},
        {"GNOME without its panel: the mixer", {"GNOME"}, {"pavucontrol"}, Page::microphone,
         SettingsPanelCommand{"pavucontrol", {"--tab=4"}}},
        {"unnamed desktop, Qt mixer", {}, {"pavucontrol-qt"}, Page::microphone,
         SettingsPanelCommand{"pavucontrol-qt", {}}},
        {"a mixer is no accessibility panel", {"XFCE"}, {"pavucontrol"}, Page::accessibility, std::nullopt},
        {"another desktop's panel is not used", {"XFCE"}, {"gnome-control-center"}, Page::keyListening,
         std::nullopt},
        {"nothing installed", {"GNOME"}, {}, Page::microphone, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh set of programs for each row, so that nothing installed in one row carries into
        // the next.
        platform::sim::SimDesktopPrograms programs;
        programs.setDesktops(c.desktops);
        programs.setInstalled(c.installed);
        EXPECT_EQ(SettingsPanelCommand::forPage(c.page, programs), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillon
