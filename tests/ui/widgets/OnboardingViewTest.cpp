// The first-run guide offscreen: every step's page, the practice passed by the core's commit,
// and skipping.
#include <gmock/gmock.h>

#include <QFocusEvent>
#include <QPlainTextEdit>

#include "SetupWidgetsTestSupport.h"
#include "TextContrast.h"
#include "WholeTexts.h"
#include "app/PracticeTarget.h"
#include "backend/NotificationNames.h"
#include "feedback/Palette.h"
#include "feedback/widgets/FloatingWindow.h"
#include "ui/widgets/FocusRingFrame.h"
#include "ui/widgets/OnboardingProgress.h"
#include "ui/widgets/OnboardingView.h"

namespace quillon::ui::widgets {
namespace {

using namespace quillon::test;
using Step = OnboardingStep;
using feedback::widgets::toQColor;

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
    // Grabs the guide as it rests: eased changes still running are taken to their end first.
    static void grab(OnboardingView& guide, const std::string& name) {
        if (auto* bar = guide.findChild<OnboardingProgress*>("progressBar")) finish(bar->transition());
        if (auto* frame = guide.findChild<FocusRingFrame*>("practiceEditorFrame")) finish(frame->transition());
        SetupWidgetsTest::grab(guide, name);
    }
    static void finish(ShortTransition& transition) {
        if (transition.animation().state() == QAbstractAnimation::Running)
            transition.animation().setCurrentTime(ShortTransition::kDurationMs);
    }
    int finished = 0;
};

TEST_F(OnboardingViewTest, ProgressBarEasesIntoTheNextStep) {
    auto guide = makeGuide();
    auto* bar = find<OnboardingProgress>(*guide, "progressBar");
    ASSERT_NE(bar, nullptr);
    const QColor brand = toQColor(feedback::Palette::brand());
    const QColor later = bar->capsuleColor(1);
    EXPECT_EQ(bar->capsuleLength(0), 34);
    EXPECT_EQ(bar->capsuleLength(1), 16);
    EXPECT_NE(later, brand);

    click(*guide, "nextButton");
    QVariantAnimation& animation = bar->transition().animation();
    EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation.duration(), 180);
    animation.setCurrentTime(45);  // eased in: less than a quarter of the way after a quarter of the time
    EXPECT_GT(bar->capsuleLength(0), 34 - 18 * 0.25);
    EXPECT_LT(bar->capsuleLength(0), 34);
    animation.setCurrentTime(90);
    EXPECT_GT(bar->capsuleLength(1), 16);
    EXPECT_LT(bar->capsuleLength(1), 34);
    EXPECT_NE(bar->capsuleColor(1), later);
    EXPECT_NE(bar->capsuleColor(1), brand);
    EXPECT_DOUBLE_EQ(bar->capsuleLength(0) + bar->capsuleLength(1), 50);  // the bar keeps its length
    animation.setCurrentTime(180);
    EXPECT_EQ(bar->capsuleLength(0), 16);
    EXPECT_EQ(bar->capsuleLength(1), 34);
    EXPECT_EQ(bar->capsuleColor(1), brand);
}

TEST_F(OnboardingViewTest, PracticeEditorRingEasesWithTheFocus) {
    auto guide = makeGuide();
    click(*guide, "nextButton");  // to the dictation shortcut
    click(*guide, "nextButton");  // to the practice
    ASSERT_EQ(guide->model().step(), Step::dictationPractice);
    auto* frame = find<FocusRingFrame>(*guide, "practiceEditorFrame");
    auto* editor = find<QPlainTextEdit>(*guide, "practiceEditor");
    ASSERT_TRUE(frame && editor);
    const QColor resting = toQColor(feedback::Palette::hairline());
    const QColor focused = toQColor(feedback::Palette::brand().withAlpha(0.75));
    QVariantAnimation& animation = frame->transition().animation();
    const auto focus = [&](QEvent::Type type) {
        QFocusEvent event(type, Qt::OtherFocusReason);
        QApplication::sendEvent(editor, &event);
    };
    struct Change {
        QEvent::Type type;
        QColor from, to;
    };
    // Whatever focus the editor was given on entering, start from the ring at rest.
    focus(QEvent::FocusOut);
    if (animation.state() == QAbstractAnimation::Running) animation.setCurrentTime(180);
    ASSERT_EQ(frame->outline(), resting);
    for (const Change& c : {Change{QEvent::FocusIn, resting, focused}, Change{QEvent::FocusOut, focused, resting}}) {
        focus(c.type);
        EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
        animation.setCurrentTime(90);
        EXPECT_NE(frame->outline(), c.from);
        EXPECT_NE(frame->outline(), c.to);
        animation.setCurrentTime(180);
        EXPECT_EQ(frame->outline(), c.to);
    }
}

// Every text of every step is drawn whole in the window's default size and reads at 4.5:1 or
// better against what it is drawn on, the explanations of missing permissions included.
// TextSizeTest runs this again at larger text sizes and with other fonts.
TEST_F(OnboardingViewTest, EveryTextReadsOnItsGround) {
    probes->setMicrophoneReachable(false);
    auto guide = makeGuide();
    // Without a settings program the accessibility row says where to turn it on.
    find(*guide, "permission-accessibility")->findChild<QPushButton*>("permissionButton")->click();
    pump();
    EXPECT_EQ(find(*guide, "permission-accessibility")->findChild<QLabel*>("permissionDetail")->text().toStdString(),
              settingsGuidance(PermissionKind::accessibility));
    for (Step step : allOnboardingSteps) {
        SCOPED_TRACE(static_cast<int>(step));
        ASSERT_EQ(guide->model().step(), step);
        grab(*guide, "onboarding-contrast-" + std::to_string(static_cast<int>(step)));
        EXPECT_THAT(cutTexts(*guide), testing::IsEmpty());
        const auto texts = shownTexts(*guide);
        EXPECT_GE(texts.size(), 3u);
        for (const auto& t : texts) EXPECT_GE(t.contrast(), 4.5) << t.text;
        if (step != Step::complete) click(*guide, "nextButton");
    }
}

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
