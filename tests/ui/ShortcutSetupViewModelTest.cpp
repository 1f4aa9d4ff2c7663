/*
 * Drives a ShortcutSetupViewModel with simulated key presses and checks its phase, candidate,
 * texts and stored binding. A recording puts the shared listener in capture mode; the first
 * accepted press becomes the candidate and moves it to verify mode, and only a matching second
 * press saves through the store and calls the verified callback. A mismatch, a duplicate or a
 * cancel ends the flow without saving and gives the listener back to runtime mode. The listener,
 * store and monitor come from the fixture, so state left by one view or table row reaches the next
 * unless it is reset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/ShortcutSetupViewModel.h"
#include "ui/UiTestSupport.h"

namespace quillon {
namespace {

using namespace test;
using Kind = ShortcutSetupPhase::Kind;
using Mode = UnifiedHotkeyRuntime::Mode;
using Tone = ShortcutSetupViewModel::StatusTone;

// The error for a key that needs a modifier. Space alone gets it, while F5, Right Alt and Right
// Control are accepted on their own.
const std::string kBare = "不能单独使用字母、数字、符号或空格，请搭配修饰键。";
const std::string kDuplicate = "听写和快问快答不能使用相同的快捷键。";

class ShortcutSetupTest : public UiModelTest {
public:
    // The callback captures the fixture and appends the view's own action, so several views can
    // share one list and the entries still tell which of them finished. A view must not outlive
    // the fixture.
    std::unique_ptr<ShortcutSetupViewModel> makeView(ShortcutAction action) {
        return std::make_unique<ShortcutSetupViewModel>(
            action, true, [this, action] { verified.push_back(action); },
            ShortcutSetupViewModel::Services{runtime, store, monitor});
    }
    // The listener fires shortcuts again: a tap of the dictation binding calls the action.
    void expectFiresShortcuts(const std::string& label) {
        // The mode is checked before any key is sent. The keys are then read from the store, not
        // fixed, so the check also holds after a flow that changed the binding: Right Alt in most
        // rows, Command-Shift-K or F5 after a saved recording. Comparing the whole list also
        // catches an action fired twice.
        EXPECT_EQ(runtime->modeForTesting(), Mode::runtime) << label;
        actions.clear();
        const ShortcutDescriptor d = store->descriptor(ShortcutAction::dictation);
        combo(d.primaryKeyCode, d.modifierKeyCodes);
        EXPECT_EQ(actions, std::vector<ShortcutAction>{ShortcutAction::dictation}) << label;
    }
    // Saves a binding through the store.
    void bind(ShortcutAction action, const ShortcutDescriptor& d) { ASSERT_TRUE(store->save(d, action).ok()); }

    std::vector<ShortcutAction> verified;
};

// Callers give key codes only; the binding is normalized as one set by the user before it reaches
// the store.
ShortcutDescriptor keys(KeyCode primary, std::vector<KeyCode> modifiers = {}) {
    ShortcutDescriptor d;
    d.primaryKeyCode = primary;
    d.modifierKeyCodes = std::move(modifiers);
    return d.normalized(ShortcutOrigin::user);
}

// Every path through the dictation view, from idle, by buttons and key presses.
TEST_F(ShortcutSetupTest, PhaseMachineFlows) {
    using View = ShortcutSetupViewModel;
    using Act = std::function<void(ShortcutSetupTest&, View&)>;
    const Act change = [](auto&, View& v) { v.changeShortcut(); };
    const Act recommended = [](auto&, View& v) { v.useRecommended(); };
    const Act test = [](auto&, View& v) { v.testShortcut(); };
    const Act cancel = [](auto&, View& v) { v.cancelRecording(); };
    const Act leave = [](auto&, View& v) { v.disappear(); };
    // The returned step runs long after this call, so the key and modifiers are captured by value.
    const auto press = [](KeyCode key, std::vector<KeyCode> mods = {}) {
        return Act([key, mods](ShortcutSetupTest& t, View&) { t.combo(key, mods); });
    };
    const Act cmdShiftK = press(kK, {kLeftCommand, kLeftShift});
    // Moves dictation off its default first. Otherwise accepting the recommended Right Alt would
    // leave the stored label unchanged, and the row could not tell a save from no save.
    const Act customFirst = [](ShortcutSetupTest& t, View&) { t.bind(ShortcutAction::dictation, keys(kF5)); };
    // Makes the store's activation step fail, so a correctly repeated binding still ends in an
    // error with the old one stored. The loop below puts the real activator back.
    const Act refuseActivation = [](ShortcutSetupTest& t, View&) {
        t.store->setRuntimeActivator([](const ShortcutConfiguration&) { return false; });
    };

    struct Case {
        const char* name;
        std::vector<Act> acts;
        ShortcutSetupPhase phase;
        std::string candidateLabel;  // "" for none
        std::string stored;          // the dictation label afterwards
        // Counts over all steps of the row, not just the last: a passed test followed by a new one
        // ends in verifying with a count of 1.
        int verifiedCalls;
    };
    const std::string none;
    // For example, the row recorded anew goes: Command-Shift-K becomes the candidate, F5 does not
    // match it and gives the error, change starts over, F5 becomes the candidate, and F5 again
    // saves it with one callback.
    const std::vector<Case> cases = {
        {"change starts recording", {change}, ShortcutSetupPhase::of(Kind::recording), none, "Right Alt", 0},
        {"a recorded binding awaits its second press",
         {change, cmdShiftK},
         ShortcutSetupPhase::of(Kind::verifying),
         "⌘⇧ K",
         "Right Alt",
         0},
        {"pressed twice: saved",
         {change, cmdShiftK, cmdShiftK},
         ShortcutSetupPhase::of(Kind::success),
         none,
         "⌘⇧ K",
         1},
        {"Space alone", {change, press(kSpace)}, ShortcutSetupPhase::error(kBare), "Space", "Right Alt", 0},
        {"the other action's keys",
         {change, press(kRightControl)},
         ShortcutSetupPhase::error(kDuplicate),
         "Right Control",
         "Right Alt",
         0},
        {"different second keys",
         {change, cmdShiftK, press(kF5)},
         ShortcutSetupPhase::error("两次按键不一致：第二次识别为 F5。"),
         "⌘⇧ K",
         "Right Alt",
         0},
        {"a mismatch, then recorded anew",
         {change, cmdShiftK, press(kF5), change, press(kF5), press(kF5)},
         ShortcutSetupPhase::of(Kind::success),
         none,
         "F5",
         1},
        {"re-record while verifying",
         {change, cmdShiftK, change},
         ShortcutSetupPhase::of(Kind::recording),
         none,
         "Right Alt",
         0},
        {"Esc while recording", {change, press(kEsc)}, ShortcutSetupPhase::of(Kind::idle), none, "Right Alt", 0},
        {"Esc while verifying",
         {change, cmdShiftK, press(kEsc)},
         ShortcutSetupPhase::of(Kind::idle),
         none,
         "Right Alt",
         0},
        {"cancel while verifying",
         {change, cmdShiftK, cancel},
         ShortcutSetupPhase::of(Kind::idle),
         none,
         "Right Alt",
         0},
        {"leaving mid-verification",
         {change, cmdShiftK, leave},
         ShortcutSetupPhase::of(Kind::idle),
         none,
         "Right Alt",
         0},
        {"recommended keys confirmed by one tap",
         {customFirst, recommended, press(kRightOption)},
         ShortcutSetupPhase::of(Kind::success),
         none,
         "Right Alt",
         1},
        {"recommended keys awaiting the tap",
         {customFirst, recommended},
         ShortcutSetupPhase::of(Kind::verifying),
         "Right Alt",
         "F5",
         0},
        {"test with the stored keys",
         {test, press(kRightOption)},
         ShortcutSetupPhase::of(Kind::success),
         none,
         "Right Alt",
         1},
        {"test with other keys",
         {test, press(kRightControl)},
         ShortcutSetupPhase::error("测试未通过：识别为 Right Control。"),
         "Right Alt",
         "Right Alt",
         0},
        {"Esc during a test", {test, press(kEsc)}, ShortcutSetupPhase::of(Kind::idle), none, "Right Alt", 0},
        {"the listener refuses the new pair",
         {refuseActivation, change, cmdShiftK, cmdShiftK},
         ShortcutSetupPhase::error("全局监听器无法启用新设置，已自动回滚。"),
         "⌘⇧ K",
         "Right Alt",
         0},
        {"from error, change records again",
         {change, press(kSpace), change},
         ShortcutSetupPhase::of(Kind::recording),
         none,
         "Right Alt",
         0},
        {"from success, test runs again",
         {test, press(kRightOption), test},
         ShortcutSetupPhase::of(Kind::verifying),
         "Right Alt",
         "Right Alt",
         1},
    };
    for (const Case& c : cases) {
        // Some rows end while the listener is still capturing or verifying, and the next row's
        // view must not start in that state.
        runtime->endCapture();
        // Must come before bind: with the refusing activator still in place, resetting the binding
        // would fail.
        store->setRuntimeActivator([this](const ShortcutConfiguration& cfg) { return runtime->activate(cfg); });
        // Only dictation is reset. Quick answer keeps Right Control throughout, which the
        // duplicate row relies on.
        bind(ShortcutAction::dictation, ShortcutDescriptor::defaultDictation(ShortcutOrigin::default_));
        settle();
        verified.clear();
        auto view = makeView(ShortcutAction::dictation);
        for (const Act& act : c.acts) act(*this, *view);
        settle();
        EXPECT_EQ(view->phase(), c.phase) << c.name;
        EXPECT_EQ(view->candidate() ? view->candidate()->displayLabel : none, c.candidateLabel) << c.name;
        EXPECT_EQ(store->descriptor(ShortcutAction::dictation).displayLabel, c.stored) << c.name;
        EXPECT_EQ(static_cast<int>(verified.size()), c.verifiedCalls) << c.name;
        // Recording and verifying still own the listener, so a tap there would feed the flow
        // instead of firing an action. This runs last because it sends another key press.
        if (view->phase().kind == Kind::error || view->phase().kind == Kind::idle ||
            view->phase().kind == Kind::success) {
            expectFiresShortcuts(c.name);
        }
    }
}

TEST_F(ShortcutSetupTest, WhatTheRowsShowFollowsThePhase) {
    auto view = makeView(ShortcutAction::quickAnswer);
    EXPECT_EQ(view->title(), "快问快答快捷键");
    EXPECT_EQ(view->statusText(), "当前可用");
    EXPECT_EQ(view->chipWord(), "推荐");
    EXPECT_EQ(view->bindingLabel(), "Right Control");
    EXPECT_FALSE(view->showsCancel());
    EXPECT_EQ(view->changeButtonTitle(), "修改快捷键");

    view->changeShortcut();
    EXPECT_EQ(view->statusText(), "请按下并完整释放新的快捷键");
    EXPECT_EQ(view->changeButtonTitle(), "等待按键…");
    EXPECT_TRUE(view->showsCancel());
    combo(kK, {kLeftCommand, kLeftShift});
    EXPECT_EQ(view->statusText(), "候选键尚未保存");
    EXPECT_EQ(view->changeButtonTitle(), "重新录入");
    EXPECT_TRUE(view->showsRepeatHint());
    combo(kK, {kLeftCommand, kLeftShift});
    EXPECT_EQ(view->statusText(), "验证成功，已保存");
    EXPECT_EQ(view->statusTone(), Tone::success);
    EXPECT_EQ(view->chipWord(), "自定义");
    // The row spells the binding out, unlike the stored displayLabel, which reads "⌘⇧ K" for the
    // same keys.
    EXPECT_EQ(view->bindingLabel(), "Shift+Super+K");
    EXPECT_FALSE(view->showsRepeatHint());

    // F5 becomes the candidate and A fails to match it. The repeat hint goes away on the error,
    // although a mismatch keeps its candidate.
    view->changeShortcut();
    combo(kF5);
    combo(kA);
    EXPECT_EQ(view->statusTone(), Tone::error);
    EXPECT_EQ(view->changeButtonTitle(), "修改快捷键");
    EXPECT_FALSE(view->showsRepeatHint());
}

TEST_F(ShortcutSetupTest, RecommendedDuplicateEndsTheRecordingItInterrupts) {
    // Quick answer holds the dictation default: a tap of Right Alt.
    bind(ShortcutAction::dictation, keys(kF5));
    // Dictation has already moved to F5, so the two actions never hold Right Alt at the same time.
    bind(ShortcutAction::quickAnswer, ShortcutDescriptor::defaultDictation(ShortcutOrigin::user));
    auto view = makeView(ShortcutAction::dictation);
    view->changeShortcut();
    settle();
    // Without a recording in progress there would be nothing for the recommended keys to
    // interrupt.
    ASSERT_EQ(runtime->modeForTesting(), Mode::capture);
    view->useRecommended();
    settle();
    EXPECT_EQ(view->phase(), ShortcutSetupPhase::error(kDuplicate));
    EXPECT_EQ(view->candidate()->displayLabel, "Right Alt");
    // The next keys are a shortcut again, not a recording that would overwrite the error.
    expectFiresShortcuts("after the duplicate");
    // The helper tapped F5, dictation's stored key. An unchanged error shows that the tap did not
    // reach the view.
    EXPECT_EQ(view->phase(), ShortcutSetupPhase::error(kDuplicate));
}

TEST_F(ShortcutSetupTest, AFailedListenerStartLeavesAnEarlierVerification) {
    auto view = makeView(ShortcutAction::dictation);
    view->changeShortcut();
    combo(kK, {kLeftCommand, kLeftShift});
    // The verification that the failed restart below must not leave behind.
    ASSERT_EQ(runtime->modeForTesting(), Mode::verify);

    // Both the permission probe and the key source have to refuse, since they are separate
    // simulations.
    probes->setKeyListeningAllowed(false);
    source->setAccessAllowed(false);
    view->changeShortcut();
    settle();
    EXPECT_EQ(view->phase(), ShortcutSetupPhase::error("全局监听器不可用，请先开启输入监控。"));
    EXPECT_EQ(runtime->modeForTesting(), Mode::runtime);

    // Access comes back: the listener fires shortcuts, it does not finish the old flow.
    source->setAccessAllowed(true);
    ASSERT_TRUE(runtime->start());
    expectFiresShortcuts("after access returned");
    // These keys match the abandoned candidate, so a surviving verification would save them here.
    combo(kK, {kLeftCommand, kLeftShift});
    EXPECT_EQ(store->descriptor(ShortcutAction::dictation).displayLabel, "Right Alt");
}

TEST_F(ShortcutSetupTest, ButtonsNeedKeyListening) {
    auto view = makeView(ShortcutAction::dictation);
    EXPECT_TRUE(view->actionButtonsEnabled());
    probes->setKeyListeningAllowed(false);
    source->setAccessAllowed(false);
    // The view is asked only after the monitor has probed again and the probes have answered.
    monitor->refresh();
    answerProbes();
    EXPECT_FALSE(view->actionButtonsEnabled());
    // Disabled buttons do not block the method itself: called directly, it still leaves Cancel on
    // offer.
    view->testShortcut();
    EXPECT_TRUE(view->showsCancel());
}

TEST_F(ShortcutSetupTest, TwoViewsShareTheListener) {
    auto dictation = makeView(ShortcutAction::dictation);
    auto quick = makeView(ShortcutAction::quickAnswer);
    // Started first, so that the recording has a waiting test to take the listener from. Had the
    // keys below reached this view, they would have failed its test, as its binding is Right
    // Control.
    quick->testShortcut();
    dictation->changeShortcut();
    settle();
    // The recording took the listener over; the test view keeps waiting.
    combo(kK, {kLeftCommand, kLeftShift});
    EXPECT_EQ(dictation->phase().kind, Kind::verifying);
    EXPECT_EQ(quick->phase().kind, Kind::verifying);
    combo(kK, {kLeftCommand, kLeftShift});
    EXPECT_EQ(dictation->phase().kind, Kind::success);
    EXPECT_EQ(quick->phase().kind, Kind::verifying);
    EXPECT_EQ(verified, std::vector<ShortcutAction>{ShortcutAction::dictation});
    // The waiting view no longer has the listener, yet cancelling must still bring it to idle and
    // leave its binding alone.
    quick->cancelRecording();
    EXPECT_EQ(quick->phase().kind, Kind::idle);
    EXPECT_EQ(store->descriptor(ShortcutAction::quickAnswer).displayLabel, "Right Control");
}

TEST_F(ShortcutSetupTest, TestSavesNothing) {
    // Comparing the whole file catches any rewrite that changes its content, even one that keeps
    // the same binding; the revision check covers the configuration in memory.
    const std::string before = readText(store->path());
    auto view = makeView(ShortcutAction::dictation);
    view->testShortcut();
    combo(kRightOption);
    EXPECT_EQ(view->phase().kind, Kind::success);
    EXPECT_EQ(readText(store->path()), before);
    EXPECT_EQ(store->configuration()->revision, 1);
}

}  // namespace
}  // namespace quillon
