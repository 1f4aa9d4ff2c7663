// The first-run guide offscreen: every step's page, the practice passed by the core's commit,
// and skipping.
#include <QPlainTextEdit>

#include "SetupWidgetsTestSupport.h"
#include "app/PracticeTarget.h"
#include "backend/NotificationNames.h"
#include "ui/widgets/OnboardingView.h"

namespace quillon::ui::widgets {
namespace {

using namespace quillon::test;
using Step = OnboardingStep;

class OnboardingViewTest : public SetupWidgetsTest {
public:
    std::unique_ptr<OnboardingView> makeGuide(OnboardingContent content = OnboardingContent::defaults()) {
        auto guide = std::make_unique<OnboardingView>([this] { ++finished; }, nullptr, std::move(content),
                                                      OnboardingViewModel::Services{runtime, store, monitor});
        guide->resize(940, 680);
        guide->show();
        answerProbes();
        pump();
        return guide;
    }
    static void commitPractice(const std::string& id, const std::string& action, const std::string& text) {
        auto& center = NotificationCenter::defaultCenter();
        center.post(NotificationName::sessionDidStart, {{"sessionID", id}, {"action", action}});
        center.post(NotificationName::sessionDidCommit, {{"sessionID", id}, {"action", action}, {"text", text}});
    }
    int finished = 0;
};

TEST_F(OnboardingViewTest, WalksEveryStepAndPassesThePracticesByCommits) {
    auto guide = makeGuide();
    EXPECT_EQ(text(*guide, "welcomeTitle"), "你说，我帮你写");
    EXPECT_EQ(text(*guide, "welcomeSubtitle"), "落声成文");
    EXPECT_EQ(text(*guide, "stepTitle"), "设置语音输入");
    EXPECT_EQ(find(*guide, "permission-microphone")->findChild<QLabel*>("permissionDone")->isVisible(), true);
    EXPECT_TRUE(find(*guide, "permission-accessibility")->findChild<QPushButton*>("permissionButton")->isVisible());
    grab(*guide, "onboarding-permissions");

    click(*guide, "nextButton");
    EXPECT_EQ(text(*guide, "stepTitle"), "设置听写快捷键");
    ASSERT_NE(guide->findChild<QWidget*>("dictationShortcut"), nullptr);
    grab(*guide, "onboarding-dictationShortcut");

    // Testing the stored keys passes the step through the set-up view's onVerified.
    click(*find(*guide, "dictationShortcut"), "testButton");
    combo(kRightOption);
    pump();
    EXPECT_EQ(guide->model().step(), Step::dictationPractice);
    home.loop().advance(OnboardingViewModel::kFocusDelay);
    pump();
    EXPECT_EQ(text(*guide, "stepTitle"), "完成一次真实听写");
    EXPECT_EQ(text(*guide, "practiceSample"), "“明天下午三点开会，提醒我带上项目材料。”");
    EXPECT_EQ(text(*guide, "practiceShortcut"), "当前快捷键：Right Alt");
    EXPECT_FALSE(find(*guide, "practiceDone")->isVisible());
    grab(*guide, "onboarding-dictationPractice");

    // The core hands our own window's dictation to the practice field, then commits.
    Injector::TargetSnapshot own;
    own.appPID = 99;
    EXPECT_TRUE(PracticeTarget::take("明天下午三点开会。", own, [] { return std::int32_t{99}; }));
    commitPractice("s1", "dictation", "明天下午三点开会。");
    pump();
    EXPECT_EQ(find<QPlainTextEdit>(*guide, "practiceEditor")->toPlainText(), "明天下午三点开会。");
    EXPECT_TRUE(find(*guide, "practiceDone")->isVisible());
    grab(*guide, "onboarding-dictationPractice-done");
    home.loop().advance(OnboardingViewModel::kAdvanceDelay);
    pump();
    EXPECT_EQ(text(*guide, "stepTitle"), "设置快问快答快捷键");
    ASSERT_NE(guide->findChild<QWidget*>("quickAnswerShortcut"), nullptr);
    grab(*guide, "onboarding-quickShortcut");

    click(*guide, "nextButton");
    EXPECT_EQ(text(*guide, "stepTitle"), "再完成一次真实快问快答");
    EXPECT_EQ(text(*guide, "practiceShortcut"), "当前快捷键：Right Control");
    grab(*guide, "onboarding-quickPractice");
    commitPractice("q1", "dictation", "改写");  // a rewrite does not pass the question
    pump();
    EXPECT_EQ(guide->model().step(), Step::quickPractice);
    commitPractice("q2", "quickAnswer", "答案");
    pump();
    EXPECT_EQ(text(*guide, "stepTitle"), "可以了，Quillon 已经准备好");
    EXPECT_EQ(guide->findChild<QPushButton*>("skipButton"), nullptr);
    grab(*guide, "onboarding-complete");

    EXPECT_EQ(finished, 0);
    click(*guide, "enterButton");
    EXPECT_EQ(finished, 1);
}

// In the guide too, a row whose settings this desktop has no program for says where to go
// instead of its usual detail.
TEST_F(OnboardingViewTest, APermissionRowWithoutASettingsProgramSaysWhereToGo) {
    auto guide = makeGuide();
    QWidget* row = find(*guide, "permission-accessibility");
    ASSERT_NE(row, nullptr);
    auto* detail = row->findChild<QLabel*>("permissionDetail");
    const QString usual = detail->text();
    click(*row, "permissionButton");
    EXPECT_TRUE(programs->started().empty());
    EXPECT_EQ(detail->text().toStdString(), settingsGuidance(PermissionKind::accessibility));
    EXPECT_NE(detail->text(), usual);
    grab(*guide, "onboarding-permission-guidance");
    home.loop().advance(PermissionMonitor::kSettingsRefreshDelay);
    answerProbes();
}

TEST_F(OnboardingViewTest, SkipEndsTheGuideAndABlankSubtitleIsHidden) {
    OnboardingContent content = OnboardingContent::defaults();
    content.welcomeSubtitle = "";
    auto guide = makeGuide(content);
    EXPECT_EQ(guide->findChild<QLabel*>("welcomeSubtitle"), nullptr);
    click(*guide, "nextButton");
    click(*guide, "skipButton");
    EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace quillon::ui::widgets
