// The shortcut pressed while the window in front answers nothing (a stopped or busy application):
// the microphone opens at the shortcut, before anything is read of that window, so the user's first
// words are recorded; the target capture waits beside it, within its bound, and a capture that got
// no answer ends in a copy as before.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SessionTestFixture.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyPoster.h"
#include "platform/sim/SimPasteboard.h"

namespace quillon {
namespace {

using State = AppDelegate::State;
using Read = platform::sim::SimAccessibility::Read;

constexpr std::int32_t kEditor = 42;
// What a read of a stopped application costs: AT-SPI's call limit.
constexpr Millis kCallLimit{500};

class StoppedFrontWindowTest : public test::SessionTest {
protected:
    // Whether the engine of the session being started has been asked to start, waiting for its
    // start queue as long as the loop's runUntil waits for a worker.
    bool microphoneOpening() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        for (;;) {
            if (!engines.empty() && engines.back()->startCount > 0) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
    }
};

// Each read of another window (the last delivery's field as its edit observation settles, a
// quick operation's selection, the target, secure input) begins only once the microphone is
// opening: none of them, however long it waits for its window, holds back the recording.
TEST_F(StoppedFrontWindowTest, NothingIsReadOfTheWindowInFrontBeforeTheMicrophoneOpens) {
    struct Row {
        bool quickOp;
        std::size_t reads;
    };
    for (const Row row : {Row{false, 3}, Row{true, 4}}) {
        SCOPED_TRACE(row.quickOp ? "quick operation" : "dictation");
        std::vector<bool> openingAtRead;
        onOtherWindowRead = [&] { openingAtRead.push_back(microphoneOpening()); };
        pressUntilRecording(row.quickOp);
        EXPECT_EQ(openingAtRead, std::vector<bool>(row.reads, true));
        // What it heard meanwhile was held, and let go once secure input was ruled out.
        EXPECT_EQ(lastEngine().holdCount, 1);
        EXPECT_EQ(lastEngine().releaseCount, 1);
        delegate->cancelSession();
        ASSERT_EQ(delegate->state(), State::idle);
    }
}

// On the simulated desktop: an editor in front that answers none of its reads, as one under
// SIGSTOP. The recogniser starts at the shortcut's moment, while the capture is still waiting,
// so it hears the whole press; the capture gives up within its bound, and at the end the text is
// copied, with no key and no insertion, as a failed capture always was.
class StoppedEditorTest : public StoppedFrontWindowTest {
protected:
    StoppedEditorTest() {
        delegateWorkers = true;
        captureLive = true;
    }
    void SetUp() override {
        platform::setAccessibility(ax_);
        platform::setKeyPoster(keys_);
        platform::setPasteboard(board_);
        platform::sim::SimAccessibility::Node field;
        field.pid = kEditor;
        field.role = "AXTextArea";
        field.value = "前文";
        field.selection = platform::TextRange{2, 0};
        ax_->addElement("field", field);
        ax_->setApplicationFocus(kEditor, "field");
        ax_->setSystemWideFocus("field");
        home.workspace().setFrontmostApplication(
            platform::RunningApplication{.pid = kEditor, .bundleIdentifier = "kwrite", .name = "KWrite"});
        board_->setItems({{{platform::Pasteboard::kTextType, "用户自己的"}}});
        SessionTest::SetUp();
    }
    DeliveryActions deliveryActions() override { return DeliveryActions::live(); }
    // The editor stops: from now on it answers no read of its selection, and `focusReads` more
    // reads of its focus, each waiting the call's limit. The desktop's focus read, which tells
    // what the editor's focus events said before it stopped, is the one after the editor's own.
    // The first unanswered read also tells whether the microphone was opening by then.
    void stopTheEditor(int focusReads) {
        const auto waited = [this] {
            if (!openingAtFirstRead) openingAtFirstRead = microphoneOpening();
            home.loop().manualClock().advance(kCallLimit);
        };
        ax_->leaveReadsUnanswered(Read::focus, focusReads, waited);
        ax_->leaveReadsUnanswered(Read::selection, 1000, waited);
    }

    std::optional<bool> openingAtFirstRead;
    std::shared_ptr<platform::sim::SimAccessibility> ax_ = std::make_shared<platform::sim::SimAccessibility>();
    std::shared_ptr<platform::sim::SimKeyPoster> keys_ = std::make_shared<platform::sim::SimKeyPoster>();
    std::shared_ptr<platform::sim::SimPasteboard> board_ = std::make_shared<platform::sim::SimPasteboard>();
};

TEST_F(StoppedEditorTest, TheRecogniserHearsTheWholePressAndTheTextIsCopied) {
    stopTheEditor(1);
    const MonoTime pressedAt = home.loop().clock().now();
    pressUntilRecording(false);
    EXPECT_EQ(openingAtFirstRead, true);
    EXPECT_EQ(lastEngine().startedAt(), pressedAt);
    // The capture waited for the editor, and named its field from what the desktop heard of it.
    EXPECT_GE(home.loop().clock().now(), pressedAt + 2 * kCallLimit);
    ASSERT_TRUE(delegate->activeSession()->target);
    EXPECT_EQ(delegate->activeSession()->target->focusedElement, platform::sim::SimAccessibility::element("field"));

    home.loop().advance(Millis{4000});
    stopTheEditor(1000);
    lastEngine().finalText = "好的";
    delegate->handleToggle(false);
    ASSERT_TRUE(home.loop().runUntil([&] { return delegate->state() != State::processing; }));
    EXPECT_EQ(delegate->state(), State::complete);
    EXPECT_EQ(board_->string(), "好的。");
    EXPECT_EQ(keys_->pasteCount(), 0);
    EXPECT_TRUE(keys_->postings().empty());
    EXPECT_TRUE(ax_->insertedTexts().empty());
    ASSERT_EQ(feedback->toasts.size(), 1u);
    EXPECT_NE(feedback->toasts[0].text.find("Ctrl+V"), std::string::npos) << feedback->toasts[0].text;
    EXPECT_EQ(history, std::vector<std::string>{"好的 -> 好的。"});
}

}  // namespace
}  // namespace quillon
