#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "app/widgets/WindowSessionFeedback.h"
#include "feedback/FeedbackSound.h"
#include "feedback/Indicator.h"
#include "feedback/QAPanel.h"
#include "feedback/widgets/IndicatorWindow.h"
#include "feedback/widgets/QAPanelWindow.h"
#include "feedback/widgets/ToastWindow.h"
#include "platform/sim/SimAudioOutput.h"
#include "platform/sim/SimStatusItem.h"
#include "support/TempHome.h"

// Fontconfig keeps its font caches for the life of the process (Qt never calls FcFini).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace quillon {
namespace {

using feedback::QAPanel;

class WindowSessionFeedbackTest : public test::TempHomeTest {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quillon_app_widgets_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    WindowSessionFeedbackTest() {
        platform::setStatusItem(statusItem);
        platform::setAudioOutput(audio);
        feedback = std::make_unique<WindowSessionFeedback>();
    }

    std::shared_ptr<platform::sim::SimStatusItem> statusItem = std::make_shared<platform::sim::SimStatusItem>();
    std::shared_ptr<platform::sim::SimAudioOutput> audio = std::make_shared<platform::sim::SimAudioOutput>();
    std::unique_ptr<WindowSessionFeedback> feedback;
};

// One session's calls reach the indicator, the status icon, the cue tones, the toast and the
// answer panel.
TEST_F(WindowSessionFeedbackTest, ASessionDrivesTheWindows) {
    auto& indicator = feedback->indicatorWindow();
    feedback->indicatorShowStarting();
    feedback->setStatusImageActive(true);
    feedback->indicatorShowRecording(false);
    feedback->setLatestLevel(1.7f);
    EXPECT_TRUE(indicator.isVisible());
    EXPECT_TRUE(statusItem->imageActive());
    EXPECT_EQ(feedback->indicator().latestLevel, 1.0);
    feedback->playSound(FeedbackSoundKind::recordingStarted);
    feedback::FeedbackSound::shared().waitUntilIdle();
    EXPECT_EQ(audio->played().size(), 1u);

    feedback->indicatorShowComplete();
    home.loop().advance(feedback::Indicator::completeHideDelay);
    EXPECT_FALSE(indicator.isVisible());

    feedback->showToast("焦点已变化，结果已复制。", "知道了", 4);
    ASSERT_NE(feedback->toastWindow().window(), nullptr);
    home.loop().advance(Millis{4000});
    EXPECT_EQ(feedback->toastWindow().window(), nullptr);
}

// Only an answer is kept for copying; the retry goes to the panel's button.
TEST_F(WindowSessionFeedbackTest, TheAnswerPanelKeepsOnlyRealAnswersForCopying) {
    int retries = 0;
    feedback->showAnswerPanel("问题", "<b>x</b>", 1, [&] { ++retries; });
    EXPECT_EQ(QAPanel::shared().questionText, "问题");
    EXPECT_EQ(QAPanel::shared().answerText, "<b>x</b>");
    EXPECT_NE(feedback->answerWindow().card(), nullptr);

    feedback->showAnswerPanel("问题", "没答上来。点「重试」，或换个说法。", 2, [&] { ++retries; });
    EXPECT_EQ(QAPanel::shared().answerText, "");
    QAPanel::shared().tapRetry();
    EXPECT_EQ(retries, 1);
}

// The launch's new indicator takes over the window; the old one's pending auto-hide must not
// hide the new look.
TEST_F(WindowSessionFeedbackTest, ReplacingTheIndicatorCancelsTheOldAutoHide) {
    feedback->indicatorShowComplete();
    feedback->replaceIndicator("#112233", "wave");
    feedback->indicatorShowStarting();
    home.loop().advance(feedback::Indicator::completeHideDelay * 2);
    EXPECT_TRUE(feedback->indicatorWindow().isVisible());
    EXPECT_EQ(feedback->indicator().colorText(), "#112233");
}

// Timers still pending when the feedback goes (auto-hide, toast, copy-title restore) never
// reach its windows, and the shared answer panel draws nowhere afterwards.
TEST_F(WindowSessionFeedbackTest, PendingTimersNeverReachGoneWindows) {
    feedback->indicatorShowComplete();
    feedback->showToast("正在处理，请稍候。", "知道了", 2);
    feedback->showAnswerPanel("问题", "答案", 1, nullptr);
    QAPanel::shared().tapCopyAnswer();
    feedback.reset();
    EXPECT_FALSE(QAPanel::shared().isShowing());

    home.loop().advance(Millis{5000});
    // A later show (the panel is shared) has no window to draw into.
    QAPanel::shared().show("问题", "答案", feedback::QAPanelState::answer);
    QAPanel::shared().tapCopyAnswer();
    home.loop().advance(Millis{5000});
}

}  // namespace
}  // namespace quillon
