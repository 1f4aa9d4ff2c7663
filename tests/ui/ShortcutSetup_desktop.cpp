// The set-up view's model over the real listener on the test session's X server: a binding
// recorded by XTest key presses is stored only after the same keys were pressed again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/XTestKeys.h"
#include "platform/linux/XInput2KeyEventSource.h"
#include "ui/ShortcutSetupViewModel.h"
#include "ui/UiTestSupport.h"

namespace quillon {
namespace {

using namespace test;
using Kind = ShortcutSetupPhase::Kind;

constexpr std::uint8_t kXF5 = 71;
constexpr std::uint8_t kXF6 = 72;

class ShortcutSetupDesktopTest : public UiModelTest {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test)";
        ASSERT_TRUE(driver.ok());
        runtime->stop();
        platform::setKeyEventSource(x11);
        ASSERT_TRUE(runtime->start());
    }
    void TearDown() override { runtime->stop(); }

    bool waitFor(const ShortcutSetupViewModel& view, Kind kind) {
        return home.loop().runUntil([&] { return view.phase().kind == kind; }, Millis{5000});
    }

    std::shared_ptr<platform::linux_impl::XInput2KeyEventSource> x11 =
        std::make_shared<platform::linux_impl::XInput2KeyEventSource>();
    XTestDriver driver;
};

TEST_F(ShortcutSetupDesktopTest, RecordedKeysAreStoredOnlyAfterTheSecondPress) {
    int verified = 0;
    ShortcutSetupViewModel view(
        ShortcutAction::dictation, false, [&] { ++verified; },
        ShortcutSetupViewModel::Services{runtime, store, monitor});
    const std::string before = readText(store->path());
    ASSERT_FALSE(before.empty());

    view.changeShortcut();
    driver.tap(kXF5, Millis{100});
    ASSERT_TRUE(waitFor(view, Kind::verifying));
    EXPECT_EQ(view.candidate()->displayLabel, "F5");
    EXPECT_EQ(readText(store->path()), before);
    EXPECT_EQ(store->descriptor(ShortcutAction::dictation).displayLabel, "Right Alt");

    // Different keys the second time: nothing is stored.
    driver.tap(kXF6, Millis{100});
    ASSERT_TRUE(waitFor(view, Kind::error));
    EXPECT_EQ(readText(store->path()), before);

    view.changeShortcut();
    driver.tap(kXF5, Millis{100});
    ASSERT_TRUE(waitFor(view, Kind::verifying));
    EXPECT_EQ(readText(store->path()), before);
    driver.tap(kXF5, Millis{100});
    ASSERT_TRUE(waitFor(view, Kind::success));
    EXPECT_NE(readText(store->path()), before);
    EXPECT_EQ(store->descriptor(ShortcutAction::dictation).displayLabel, "F5");
    EXPECT_EQ(verified, 1);

    // The new binding fires the action through the same listener.
    actions.clear();
    driver.tap(kXF5, Millis{100});
    ASSERT_TRUE(home.loop().runUntil([&] { return !actions.empty(); }, Millis{5000}));
    EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::dictation});
}

}  // namespace
}  // namespace quillon
