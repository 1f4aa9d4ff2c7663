// The set-up view's widget drives its model through its buttons and shows every phase.
#include "SetupWidgetsTestSupport.h"
#include "ui/widgets/ShortcutSetupView.h"

namespace quillon::ui::widgets {
namespace {

using namespace quillon::test;

class ShortcutSetupViewTest : public SetupWidgetsTest {
public:
    // The callback counts into this fixture, so a view must not outlive it; each test keeps its
    // view in a local variable. The pump lets the view settle before the first check.
    std::unique_ptr<ShortcutSetupView> makeView(bool compact) {
        auto view = std::make_unique<ShortcutSetupView>(
            ShortcutAction::dictation, compact, [this] { ++verified; }, nullptr,
            ShortcutSetupViewModel::Services{runtime, store, monitor});
        view->resize(compact ? 560 : 600, 200);
        view->show();
        pump();
        return view;
    }
    // Counts successful verifications over all the views a test makes, as it is not reset between
    // them.
    int verified = 0;
};

TEST_F(ShortcutSetupViewTest, EachPhaseByButtonsAndKeys) {
    for (bool compact : {true, false}) {
        const std::string form = compact ? "compact" : "full";
        store->setRuntimeActivator([this](const ShortcutConfiguration& c) { return runtime->activate(c); });
        // Each round starts by storing the default again, because the compact round ends with
        // Shift+Super+K saved and the full one would otherwise open on a custom binding.
        ASSERT_TRUE(
            store->save(ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_), ShortcutAction::dictation)
                .ok());
        auto view = makeView(compact);
        EXPECT_EQ(text(*view, "shortcutStatus"), "当前可用");
        EXPECT_EQ(text(*view, "shortcutChipWord"), "推荐");
        EXPECT_EQ(text(*view, "shortcutBinding"), "Right Alt");
        EXPECT_FALSE(find(*view, "candidateRow")->isVisible());
        EXPECT_FALSE(find(*view, "cancelButton")->isVisible());
        grab(*view, "shortcut-" + form + "-idle");

        click(*view, "changeButton");
        EXPECT_EQ(find<QPushButton>(*view, "changeButton")->text(), "等待按键…");
        EXPECT_TRUE(find(*view, "cancelButton")->isVisible());
        grab(*view, "shortcut-" + form + "-recording");

        // One press only proposes a combination: it becomes a candidate, and nothing is saved
        // until the same keys come a second time.
        combo(kK, {kLeftCommand, kLeftShift});
        pump();
        EXPECT_EQ(text(*view, "shortcutStatus"), "候选键尚未保存");
        EXPECT_TRUE(find(*view, "candidateRow")->isVisible());
        EXPECT_EQ(text(*view, "candidateLabel"), "Shift+Super+K");
        EXPECT_TRUE(find(*view, "repeatHint")->isVisible());
        grab(*view, "shortcut-" + form + "-verifying");

        // A different key as the second press breaks the verification, and the message names the
        // key that was recognised.
        combo(kF5);
        pump();
        EXPECT_EQ(text(*view, "shortcutStatus"), "两次按键不一致：第二次识别为 F5。");
        EXPECT_FALSE(find(*view, "repeatHint")->isVisible());
        grab(*view, "shortcut-" + form + "-error");

        // Recording starts over after the mismatch, so the candidate needs two equal presses
        // again.
        click(*view, "changeButton");
        combo(kK, {kLeftCommand, kLeftShift});
        combo(kK, {kLeftCommand, kLeftShift});
        pump();
        EXPECT_EQ(text(*view, "shortcutStatus"), "验证成功，已保存");
        EXPECT_EQ(text(*view, "shortcutChipWord"), "自定义");
        EXPECT_EQ(text(*view, "shortcutBinding"), "Shift+Super+K");
        EXPECT_FALSE(find(*view, "candidateRow")->isVisible());
        grab(*view, "shortcut-" + form + "-success");

        click(*view, "cancelButton");
        EXPECT_EQ(text(*view, "shortcutStatus"), "当前可用");
    }
    // One success in each of the two rounds; the mismatches do not count.
    EXPECT_EQ(verified, 2);
}

TEST_F(ShortcutSetupViewTest, HidingTheViewMidVerificationCancelsIt) {
    auto view = makeView(true);
    click(*view, "testButton");
    ASSERT_EQ(runtime->modeForTesting(), UnifiedHotkeyRuntime::Mode::verify);
    // Hiding has to give the runtime back as well as reset the view. If it stayed in verify mode,
    // key presses would still go to a verification that nobody can see.
    view->hide();
    pump();
    EXPECT_EQ(runtime->modeForTesting(), UnifiedHotkeyRuntime::Mode::runtime);
    EXPECT_EQ(view->model().phase().kind, ShortcutSetupPhase::Kind::idle);
}

TEST_F(ShortcutSetupViewTest, WithoutKeyListeningOnlyCancelCanBePressed) {
    auto view = makeView(true);
    // The verification is started while listening still works, so the permission is lost in the
    // middle of it. Cancel then has to stay enabled as the way out, while the buttons that need
    // key presses are disabled.
    click(*view, "testButton");
    probes->setKeyListeningAllowed(false);
    source->setAccessAllowed(false);
    monitor->refresh();
    answerProbes();
    pump();
    for (const char* name : {"changeButton", "recommendedButton", "testButton"}) {
        EXPECT_FALSE(find(*view, name)->isEnabled()) << name;
    }
    EXPECT_TRUE(find(*view, "cancelButton")->isEnabled());
    grab(*view, "shortcut-compact-no-key-listening");
}

}  // namespace
}  // namespace quillon::ui::widgets
