// A dictation whose paste keys wait for GNOME Terminal's question to the new clipboard owner, on
// the simulated desktop: the main queue runs on meanwhile, and what the user or the desktop does
// then (a quit, a sign-out, the shortcut, another window of the terminal raised, a notice's timer)
// meets a delivery that is still under way.
#include <gtest/gtest.h>

#include "SessionTestFixture.h"
#include "app/UserMessages.h"
#include "feedback/Toast.h"
#include "platform/TerminalApplications.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimPasteboard.h"

namespace quillon {
namespace {

using State = AppDelegate::State;

constexpr std::int32_t kTerminal = 4343;
constexpr std::uint64_t kWindow = 0x2a00004;
const std::string kSpoken = "好的";
const std::string kDelivered = "好的。";

class DeliveryWaitTest : public test::SessionTest {
protected:
    DeliveryWaitTest() { delegateWorkers = true; }

    void SetUp() override {
        platform::setAccessibility(ax_);
        platform::setKeyPoster(keys_);
        platform::setPasteboard(board_);
        platform::sim::SimAccessibility::Node terminal;
        terminal.pid = kTerminal;
        terminal.role = std::string(platform::kTerminalRole);
        terminal.value = "$ ";
        ax_->addElement("terminal", terminal);
        ax_->setApplicationFocus(kTerminal, "terminal");
        ax_->setSystemWideFocus("terminal");
        home.workspace().setFrontmostApplication(terminalWindow(kWindow));
        // The text goes in with the terminal's paste key, as one the keymap cannot hold would.
        keys_->setTypingOutcome(platform::KeyPoster::Outcome::notPosted);
        board_->setItems(userClipboard());
        SessionTest::SetUp();
        target = Injector::captureTarget();
        ASSERT_TRUE(target && target->window == kWindow);
    }
    DeliveryActions deliveryActions() override { return DeliveryActions::live(); }
    // The quit and the sign-out reach beyond the session only for the warm-up and the memory jobs.
    LaunchServices launchServices() override {
        LaunchServices s;
        s.disableWarmPool = [] {};
        s.stopKnowledgeTimer = [] {};
        return s;
    }

    static platform::RunningApplication terminalWindow(std::uint64_t window) {
        return {
            .pid = kTerminal, .bundleIdentifier = "gnome-terminal-server", .name = "Gnome-terminal", .window = window};
    }
    static std::vector<platform::PasteboardItem> userClipboard() {
        return {{{platform::Pasteboard::kTextType, "用户自己的"}, {"image/png", std::string("\x89PNG", 4)}}};
    }
    // Dictates and runs the program until the paste keys wait for the terminal.
    void dictateUntilTheKeysWait() {
        pressUntilRecording(false);
        lastEngine().finalText = kSpoken;
        delegate->handleToggle(false);
        ASSERT_TRUE(home.loop().runUntil([&] { return delegate->deliveryWaiting(); }));
        ASSERT_EQ(board_->string(), kDelivered);
        ASSERT_EQ(keys_->pasteCount(), 0);
    }
    // The terminal asks the new owner for its types; the main queue resumes the delivery.
    void terminalAsks() {
        board_->askFor(kWindow);
        home.loop().runUntilIdle();
    }

    std::shared_ptr<platform::sim::SimAccessibility> ax_ = std::make_shared<platform::sim::SimAccessibility>();
    std::shared_ptr<platform::sim::SimKeyPoster> keys_ = std::make_shared<platform::sim::SimKeyPoster>();
    std::shared_ptr<platform::sim::SimPasteboard> board_ = std::make_shared<platform::sim::SimPasteboard>();
};

// The session says it is processing while the keys wait, and ends once they went out.
TEST_F(DeliveryWaitTest, TheKeysGoOutOnceTheTerminalAsks) {
    dictateUntilTheKeysWait();
    EXPECT_EQ(delegate->state(), State::processing);
    EXPECT_TRUE(history.empty());
    terminalAsks();
    EXPECT_FALSE(delegate->deliveryWaiting());
    EXPECT_EQ(keys_->pasteCount(), 1);
    EXPECT_EQ(delegate->state(), State::complete);
    EXPECT_EQ(history, std::vector<std::string>{kSpoken + " -> " + kDelivered});
}

// A quit (SIGTERM, the tray's 退出, Ctrl+Q all end in shutDown) while the keys wait: no key goes
// out, then or later; the dictation is in the history before shutDown returns, since the main
// queue runs nothing after it; the user's own clipboard is back.
TEST_F(DeliveryWaitTest, AQuitDuringTheWaitSendsNoKeysKeepsTheDictationAndGivesTheClipboardBack) {
    dictateUntilTheKeysWait();
    delegate->shutDown();
    EXPECT_FALSE(delegate->deliveryWaiting());
    EXPECT_EQ(history, std::vector<std::string>{kSpoken + " -> " + kDelivered});
    EXPECT_EQ(board_->items(), userClipboard());
    board_->askFor(kWindow);
    home.loop().advance(2 * Injector::kNewOwnerAskWait);
    EXPECT_EQ(keys_->pasteCount(), 0);
    EXPECT_EQ(history.size(), 1u);
}

// Every GNOME Terminal window is one process's: the target window closed, or another one raised,
// while the keys wait gets no keys; the text stays on the clipboard and the notice says so, with
// the key that pastes it in the window now in front.
TEST_F(DeliveryWaitTest, AnotherWindowOfTheTerminalInFrontGetsNoKeysAndATrueCopyNotice) {
    dictateUntilTheKeysWait();
    home.workspace().setFrontmostApplication(terminalWindow(kWindow + 1));
    terminalAsks();
    EXPECT_EQ(keys_->pasteCount(), 0);
    EXPECT_EQ(board_->string(), kDelivered);
    ASSERT_EQ(feedback->toasts.size(), 1u);
    EXPECT_EQ(feedback->toasts[0].text,
              std::string(UserMessages::kNotWrittenText) + "已复制，请按 Ctrl+Shift+V 粘贴。");
    EXPECT_EQ(history, std::vector<std::string>{kSpoken + " -> " + kDelivered});
}

// The shortcut while the keys wait starts nothing: a new session would capture a target and a
// clipboard the waiting text is about to use.
TEST_F(DeliveryWaitTest, TheShortcutDuringTheWaitIsToldTheProgramIsBusy) {
    dictateUntilTheKeysWait();
    const auto enginesBefore = engines.size();
    delegate->handleToggle(false);
    delegate->handleToggle(true);
    EXPECT_EQ(engines.size(), enginesBefore);
    ASSERT_EQ(feedback->toasts.size(), 2u);
    EXPECT_EQ(feedback->toasts[1].text, UserMessages::kProcessing);
    terminalAsks();
    EXPECT_EQ(keys_->pasteCount(), 1);
}

// A sign-out while the keys wait ends the session; the commit goes on with what it took before
// the wait and never reads the session that is gone.
TEST_F(DeliveryWaitTest, ASignOutDuringTheWaitLeavesTheCommitWhole) {
    dictateUntilTheKeysWait();
    signedIn = false;
    delegate->handleLogout();
    EXPECT_EQ(delegate->state(), State::idle);
    EXPECT_FALSE(delegate->activeSession());
    terminalAsks();
    EXPECT_EQ(keys_->pasteCount(), 1);
    EXPECT_EQ(history, std::vector<std::string>{kSpoken + " -> " + kDelivered});
    EXPECT_EQ(editObservations, 1);
    EXPECT_EQ(delegate->state(), State::idle);
}

// A notice whose time runs out while the keys wait goes at its time, and the notice the delivery
// then shows keeps all of its own.
TEST_F(DeliveryWaitTest, ANoticeDueDuringTheWaitLeavesTheNextNoticeItsTime) {
    feedback::Toast toast;
    feedback->onToast = [&](const test::Toast& t) { toast.show(t.text, t.button, nullptr, t.seconds); };
    toast.show("上一条提示", UserMessages::kGotIt, nullptr, 4);
    home.loop().advance(Millis{3500});
    dictateUntilTheKeysWait();
    home.loop().advance(Millis{600});
    EXPECT_FALSE(toast.isShowing()) << "the first notice outlived its time";
    home.workspace().setFrontmostApplication(terminalWindow(kWindow + 1));
    terminalAsks();
    ASSERT_TRUE(toast.isShowing());
    ASSERT_EQ(feedback->toasts.size(), 1u);
    const Millis shown{feedback->toasts[0].seconds * 1000};
    home.loop().advance(shown - Millis{1});
    EXPECT_TRUE(toast.isShowing());
    home.loop().advance(Millis{1});
    EXPECT_FALSE(toast.isShowing());
}

}  // namespace
}  // namespace quillon
