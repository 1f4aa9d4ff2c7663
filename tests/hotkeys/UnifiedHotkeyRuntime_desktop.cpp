// The listener on a real X server (the test session's Xvfb), driven by XTest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "base/UniqueHandle.h"
#include "hotkeys/HotkeyTestSupport.h"
#include "platform/OwnKeyInjection.h"
#include "platform/UserInputCount.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "support/HangLimit.h"
#include "support/XServerForTest.h"
#include "support/XTestKeys.h"

namespace quillon {
namespace {

using namespace test;
using Result = ShortcutCaptureResult;

class ListenerDesktopTest : public HotkeyRuntimeTest {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test)";
        platform::setKeyEventSource(x11);
        ASSERT_TRUE(driver.ok());
        ASSERT_TRUE(runtime->start());
        ASSERT_EQ(health(), ShortcutRuntimeHealth::active);
    }
    void TearDown() override { runtime->stop(); }

    bool waitForActions(std::size_t count) {
        return home.loop().runUntil([&] { return actions.size() >= count; }, 5000ms);
    }
    // Nothing came of what was typed before: a right Ctrl tap afterwards is the only action.
    void expectNothingBeforeSentinel() {
        driver.tap(kXRightCtrl, 100ms);
        ASSERT_TRUE(waitForActions(1));
        EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::quickAnswer});
    }

    std::shared_ptr<platform::linux_impl::XInput2KeyEventSource> x11 =
        std::make_shared<platform::linux_impl::XInput2KeyEventSource>();
    XTestDriver driver;
};

TEST_F(ListenerDesktopTest, RightAltTapIsOneDictation) {
    driver.tap(kXRightAlt, 300ms);
    ASSERT_TRUE(waitForActions(1));
    driver.tap(kXRightCtrl, 100ms);
    ASSERT_TRUE(waitForActions(2));
    EXPECT_EQ(actions, (std::vector<ShortcutAction>{ShortcutAction::dictation, ShortcutAction::quickAnswer}));
}

TEST_F(ListenerDesktopTest, RightAltWithAGivesNothing) {
    driver.key(kXRightAlt, true);
    driver.tap(kXA, 50ms);
    driver.key(kXRightAlt, false);
    expectNothingBeforeSentinel();
}

TEST_F(ListenerDesktopTest, ReleaseAfterAHoldGivesNothing) {
    driver.tap(kXRightAlt, 1200ms);
    expectNothingBeforeSentinel();
}

TEST_F(ListenerDesktopTest, ClickBetweenPressAndReleaseGivesNothing) {
    driver.key(kXRightCtrl, true);
    driver.click();
    driver.key(kXRightCtrl, false);
    expectNothingBeforeSentinel();
}

TEST_F(ListenerDesktopTest, OwnInjectionIsIgnored) {
    {
        platform::OwnKeyInjection injecting;
        driver.tap(kXRightAlt, 100ms);
        // Still marked while the listener reads what the server sends it.
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(platform::OwnKeyInjection::kGrace + 100ms);
    expectNothingBeforeSentinel();
}

// Delivery holds its keys back after a key or click of the user's: the keys the program posts
// itself and the shortcut's own taps are not the user's, an A and a click are.
TEST_F(ListenerDesktopTest, CountsTheUsersKeysAndClicksButNotOwnInjectionsOrTheShortcut) {
    const std::uint64_t before = platform::UserInputCount::current();
    {
        platform::OwnKeyInjection injecting;
        driver.tap(kXA, 50ms);
        driver.click();
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(platform::OwnKeyInjection::kGrace + 100ms);
    driver.tap(kXRightAlt, 100ms);
    ASSERT_TRUE(home.loop().runUntil([&] { return !actions.empty(); }, kHangLimit));
    EXPECT_EQ(platform::UserInputCount::current(), before) << "our own keys or the shortcut were counted";
    driver.tap(kXA, 50ms);
    driver.click();
    EXPECT_TRUE(waitUntil([&] { return platform::UserInputCount::current() == before + 2; }))
        << platform::UserInputCount::current() - before;
}

// Scrolling the page under a field leaves the field focused: the wheel's notches, up, down, left
// and right, are not the user's move elsewhere, while a left click still is.
TEST_F(ListenerDesktopTest, TurningTheWheelIsNoClick) {
    const std::uint64_t before = platform::UserInputCount::current();
    // Down before up: the window manager turns the desktop's wheel into the next desktop and
    // back, and the session ends where it was.
    for (const std::uint8_t wheel : {5, 4, 6, 7}) driver.click(wheel);
    driver.click();
    // The listener hands events on in order: once the click is counted, the wheel's were seen.
    ASSERT_TRUE(waitUntil([&] { return platform::UserInputCount::current() > before; }));
    EXPECT_EQ(platform::UserInputCount::current(), before + 1) << "the wheel was counted as a click";
}

// The focused field takes a password, as the desktop's secure-input port reports it. X11
// still shows every key to the listener, so the shortcut fires (and the session start
// refuses the field with its notice) instead of the listener going silent; and no key read
// waits for the accessibility service.
TEST_F(ListenerDesktopTest, PasswordFieldInFrontDoesNotSilenceTheShortcut) {
    secure->setState(platform::SecureInput::State::on);
    driver.tap(kXRightAlt, 100ms);
    ASSERT_TRUE(waitForActions(1)) << "the tap was not heard";
    EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::dictation});
    EXPECT_EQ(health(), ShortcutRuntimeHealth::active);
}

TEST_F(ListenerDesktopTest, EscCancelsACapture) {
    runtime->beginCapture(recordResults());
    driver.tap(kXEsc, 50ms);
    ASSERT_TRUE(home.loop().runUntil([&] { return !results.empty(); }, 5000ms));
    EXPECT_EQ(results, std::vector<Result>{Result::cancelled()});
    EXPECT_EQ(runtime->modeForTesting(), UnifiedHotkeyRuntime::Mode::runtime);
}

TEST_F(HotkeyRuntimeTest, ServerWithoutXInput2IsUnavailable) {
    // Xvfb cannot switch XInput off, but without generic events no XInput2 event can arrive.
    XServerForTest server({"-extension", "Generic Event Extension"});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto x11 = std::make_shared<platform::linux_impl::XInput2KeyEventSource>(server.display());
    platform::setKeyEventSource(x11);
    EXPECT_TRUE(x11->preflight()) << "the display itself accepts us";
    EXPECT_FALSE(runtime->start());
    EXPECT_EQ(health(), ShortcutRuntimeHealth::unavailable);
}

TEST_F(HotkeyRuntimeTest, ServerGoingAwayMakesTheListenerUnavailable) {
    XServerForTest server({});
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    platform::setKeyEventSource(std::make_shared<platform::linux_impl::XInput2KeyEventSource>(server.display()));
    ASSERT_TRUE(runtime->start());
    server.stop();
    EXPECT_TRUE(home.loop().runUntil([&] { return health() == ShortcutRuntimeHealth::unavailable; }, 5000ms));
}

}  // namespace
}  // namespace quillon
