/*
 * Drives the first-run guide through its steps by direct calls and by posted session
 * notifications, with time moved by hand on the test loop. On a practice step a started session of
 * the right kind becomes the watched one; its commit counts and, after a delay, moves the guide
 * on. The notification centre and the practice target are shared by the process, and through them
 * the guide hears of sessions and receives text meant for its own window.
 */
#include <gtest/gtest.h>

#include <any>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/PracticeTarget.h"
#include "backend/NotificationNames.h"
#include "ui/OnboardingViewModel.h"
#include "ui/UiTestSupport.h"

namespace quillon {
namespace {

using namespace test;
using Step = OnboardingStep;

class OnboardingTest : public UiModelTest {
protected:
    // The callback holds the fixture's this, so a guide must not outlive its test. The default
    // content asks for a single practice dictation.
    std::unique_ptr<OnboardingViewModel> makeGuide() {
        return std::make_unique<OnboardingViewModel>([this] { ++done; }, OnboardingContent::defaults(),
                                                     OnboardingViewModel::Services{runtime, store, monitor});
    }
    // Walks the guide forward with its next pill.
    static void goTo(OnboardingViewModel& guide, Step step) {
        while (guide.step() != step) guide.next();
    }

    // How often a guide has reported its end; a loop over several guides has to reset it.
    int done = 0;
};

using UserInfo = std::map<std::string, std::any>;

// The strings are copied into std::any as std::string, the type a reader has to ask for to get
// them back.
void started(const std::string& id, const std::string& action) {
    NotificationCenter::defaultCenter().post(NotificationName::sessionDidStart,
                                             {{"sessionID", id}, {"action", action}});
}
// Callers wrap their literals in std::string: std::any would hold a bare literal as const char*,
// which a cast to std::string does not match.
void committed(UserInfo info) {
    NotificationCenter::defaultCenter().post(NotificationName::sessionDidCommit, std::move(info));
}

// The first step's explanation names the rows the page shows and what their states look like;
// there is no "继续" button and no system pop-up on this desktop.
TEST_F(OnboardingTest, PermissionStepTextNamesWhatThePageShows) {
    auto guide = makeGuide();
    const std::string subtitle = OnboardingViewModel::texts(Step::permissions).subtitle;
    // Ties the sentence to the page: a row that is renamed without it fails here.
    for (const auto& row : guide->permissionRows()) EXPECT_NE(subtitle.find(row.title), std::string::npos) << row.title;
    EXPECT_NE(subtitle.find("“已完成”"), std::string::npos);
    for (const char* absent : {"继续", "弹窗"}) EXPECT_EQ(subtitle.find(absent), std::string::npos) << absent;
}

TEST_F(OnboardingTest, NextWalksTheStepsInOrderAndTheLastEnds) {
    auto guide = makeGuide();
    // Begins with the opening step, so five moves give all six steps. The callback stays silent
    // until a sixth next, made on the last step.
    std::vector<Step> seen{guide->step()};
    for (int i = 0; i < 5; ++i) {
        guide->next();
        seen.push_back(guide->step());
    }
    EXPECT_EQ(seen, std::vector<Step>(allOnboardingSteps.begin(), allOnboardingSteps.end()));
    EXPECT_EQ(done, 0);
    guide->next();  // "进入 Quillon"
    EXPECT_EQ(done, 1);
    EXPECT_EQ(OnboardingViewModel::texts(Step::quickShortcut).nextLabel, "下一步：体验快问快答");
    EXPECT_EQ(onboardingStepFromRaw(5), Step::complete);
    EXPECT_EQ(onboardingStepFromRaw(6), std::nullopt);
    EXPECT_EQ(onboardingStepFromRaw(-1), std::nullopt);
}

TEST_F(OnboardingTest, SkippingEndsFromEveryStep) {
    for (Step step : allOnboardingSteps) {
        // The fixture lives through the whole loop, so the count of the previous round is cleared.
        done = 0;
        auto guide = makeGuide();
        goTo(*guide, step);
        guide->finish();
        EXPECT_EQ(done, 1);
        // Checked while the guide still exists, so it is finish that removed the target and not
        // the guide's destruction. This matters for the dictation practice step, where one was
        // installed.
        EXPECT_FALSE(PracticeTarget::installed());
    }
}

TEST_F(OnboardingTest, AVerifiedShortcutMovesOnOnlyFromItsOwnStep) {
    auto guide = makeGuide();
    guide->shortcutVerified(ShortcutAction::dictation);
    EXPECT_EQ(guide->step(), Step::permissions);
    guide->next();
    // Taken away by hand, so that the focus seen later must come from the timer.
    guide->setTestFocused(false);
    // The other action's shortcut does not pass this step, and neither did the right one while the
    // guide was on the permissions step.
    guide->shortcutVerified(ShortcutAction::quickAnswer);
    EXPECT_EQ(guide->step(), Step::dictationShortcut);
    guide->shortcutVerified(ShortcutAction::dictation);
    EXPECT_EQ(guide->step(), Step::dictationPractice);
    // The editor takes the focus 0.2 s later, ready for the shortcut.
    home.loop().advance(Millis{199});
    EXPECT_FALSE(guide->testFocused());
    // 199 + 1 ms completes the 0.2 s; the check before it shows that the focus does not come
    // early.
    home.loop().advance(Millis{1});
    EXPECT_TRUE(guide->testFocused());
    // Next leaves the practice step without any dictation having been made.
    guide->next();
    guide->shortcutVerified(ShortcutAction::quickAnswer);
    EXPECT_EQ(guide->step(), Step::quickPractice);
}

TEST_F(OnboardingTest, PracticeStepsPassOnlyForTheWatchedSessionOfTheirKind) {
    struct Case {
        const char* name;
        Step step;
        // Run once the guide stands on the step and the editor holds a draft.
        std::function<void()> notifications;
        Step stepAfter;  // 0.7 s later
        int turns;
        // The session still awaited at the end; empty if none was taken up or it has been dealt
        // with.
        std::optional<std::string> watched;
        std::string testText;
    };
    const std::vector<Case> cases = {
        {"a counted dictation", Step::dictationPractice,
         [] {
             // The start has to come first, since a commit counts only for an id already being
             // watched.
             started("s1", "dictation");
             committed({{"sessionID", std::string("s1")},
                        {"action", std::string("dictation")},
                        {"text", std::string(" 明天开会 ")}});
         },
         Step::quickShortcut, 1, std::nullopt, " 明天开会 "},
        {"a blank text still counts, the editor keeps its content", Step::dictationPractice,
         [] {
             // The blank commit passes the step like any other, but the draft is not overwritten
             // with it. The case above shows that a text with content goes in untrimmed.
             started("s1", "dictation");
             committed({{"sessionID", std::string("s1")},
                        {"action", std::string("dictation")},
                        {"text", std::string(" \n")}});
         },
         Step::quickShortcut, 1, std::nullopt, "草稿"},
        {"no text at all still counts", Step::dictationPractice,
         [] {
             started("s1", "dictation");
             committed({{"sessionID", std::string("s1")}, {"action", std::string("dictation")}});
         },
         Step::quickShortcut, 1, std::nullopt, "草稿"},
        {"another session's commit leaves the watched one", Step::dictationPractice,
         [] {
             // A foreign id changes nothing: s1 is still awaited, no turn is counted and the step
             // stays.
             started("s1", "dictation");
             committed({{"sessionID", std::string("s2")},
                        {"action", std::string("dictation")},
                        {"text", std::string("别的")}});
         },
         Step::dictationPractice, 0, "s1", "草稿"},
        {"a started quick answer is not watched during dictation", Step::dictationPractice,
         [] {
             started("q1", "quickAnswer");
             committed({{"sessionID", std::string("q1")}, {"action", std::string("quickAnswer")}});
         },
         Step::dictationPractice, 0, std::nullopt, "草稿"},
        {"a dictation started on the shortcut step is not watched", Step::dictationShortcut,
         [] {
             // Watching begins on a practice step, so this commit finds no session to belong to.
             started("s1", "dictation");
             committed({{"sessionID", std::string("s1")},
                        {"action", std::string("dictation")},
                        {"text", std::string("文字")}});
         },
         Step::dictationShortcut, 0, std::nullopt, "草稿"},
        {"user info without texts is ignored", Step::dictationPractice,
         [] {
             // The id is a number here, so this start is ignored. The proper start after it is
             // watched, and a commit that lacks its action leaves it so.
             NotificationCenter::defaultCenter().post(NotificationName::sessionDidStart,
                                                      {{"sessionID", 7}, {"action", std::string("dictation")}});
             started("s1", "dictation");
             committed({{"sessionID", std::string("s1")}});
         },
         Step::dictationPractice, 0, "s1", "草稿"},
        {"a rewrite during the question practice drops the watched session", Step::quickPractice,
         [] {
             // The id matches but the kind does not, so the watch ends without progress. A foreign
             // id, by contrast, would leave it in place.
             started("q1", "quickAnswer");
             committed({{"sessionID", std::string("q1")}, {"action", std::string("dictation")}});
         },
         Step::quickPractice, 0, std::nullopt, "草稿"},
        {"a quick answer completes the question practice", Step::quickPractice,
         [] {
             // Turns stay at 0 because they count dictations, not questions.
             started("q1", "quickAnswer");
             committed({{"sessionID", std::string("q1")}, {"action", std::string("quickAnswer")}});
         },
         Step::complete, 0, std::nullopt, "草稿"},
    };
    for (const Case& c : cases) {
        auto guide = makeGuide();
        // A new guide stands on the first step and next goes forward, so any step can be reached
        // from here.
        goTo(*guide, c.step);
        // The draft shows afterwards whether a commit touched the editor.
        guide->setTestText("草稿");
        c.notifications();
        // Runs exactly the delay, enough for the move to happen but not for a further one to be
        // hidden by a longer wait.
        home.loop().advance(OnboardingViewModel::kAdvanceDelay);
        EXPECT_EQ(guide->step(), c.stepAfter) << c.name;
        EXPECT_EQ(guide->dictationTurns(), c.turns) << c.name;
        EXPECT_EQ(guide->dictationPracticeDone(), c.turns >= 1) << c.name;
        EXPECT_EQ(guide->activePracticeSessionID(), c.watched) << c.name;
        EXPECT_EQ(guide->testText(), c.testText) << c.name;
    }
}

TEST_F(OnboardingTest, NextDuringTheDelayMovesAtOnceAndTheDelayedMoveDoesNothing) {
    auto guide = makeGuide();
    goTo(*guide, Step::dictationPractice);
    started("s1", "dictation");
    committed({{"sessionID", std::string("s1")}, {"action", std::string("dictation")}, {"text", std::string("好")}});
    home.loop().advance(Millis{300});
    guide->next();
    EXPECT_EQ(guide->step(), Step::quickShortcut);
    guide->next();
    // 300 + 400 ms reaches the 0.7 s at which the delayed move falls due. Were it still to act,
    // the guide would leave the question practice for the last step.
    home.loop().advance(Millis{400});
    EXPECT_EQ(guide->step(), Step::quickPractice);
}

TEST_F(OnboardingTest, OurOwnWindowTakesThePracticeDictationOnlyDuringItsStep) {
    auto guide = makeGuide();
    // A fixed process id stands in for the program's own, so that own and other windows can be
    // told apart without real ones.
    const auto ownPID = [] { return std::int32_t{4242}; };
    Injector::TargetSnapshot own;
    own.appPID = 4242;
    Injector::TargetSnapshot other = own;
    other.appPID = 17;

    goTo(*guide, Step::dictationShortcut);
    EXPECT_FALSE(PracticeTarget::take("早", own, ownPID));
    guide->next();
    // The step is right but the window belongs to process 17, so the guide does not take the text;
    // with 4242 it does, and the text lands in the editor.
    EXPECT_FALSE(PracticeTarget::take("去别处", other, ownPID));
    EXPECT_TRUE(PracticeTarget::take("练习一句", own, ownPID));
    EXPECT_EQ(guide->testText(), "练习一句");
    guide->next();
    EXPECT_FALSE(PracticeTarget::installed());
    // With the guide destroyed, a late dictation must be refused and not handed to an object that
    // is gone.
    guide.reset();
    EXPECT_FALSE(PracticeTarget::take("晚", own, ownPID));
}

TEST_F(OnboardingTest, AppearingStartsPollingAndTheListener) {
    // Stopped first, so that the active state checked below comes from handleAppear.
    runtime->stop();
    auto guide = makeGuide();
    guide->handleAppear();
    // The probes answer when told to; the microphone text below depends on their result.
    answerProbes();
    EXPECT_TRUE(monitor->hasTimer());
    EXPECT_EQ(runtime->health().get(), ShortcutRuntimeHealth::active);
    EXPECT_TRUE(guide->testFocused());
    EXPECT_EQ(guide->microphoneDetail(), "用于听见你的声音");
    EXPECT_EQ(guide->dictationBindingLabel(), "Right Alt");
    EXPECT_EQ(guide->quickAnswerBindingLabel(), "Right Control");
}

// The microphone row says what the probe found: no sound server and no microphone are told
// apart, and neither is called a denied permission.
TEST_F(OnboardingTest, MicrophoneRowTellsWhatTheProbeFound) {
    using Reach = platform::MicrophoneReach;
    struct Case {
        Reach reach;
        bool granted;
        std::string detail;
    };
    const Case cases[] = {
        {Reach::noSoundServer, false,
         "没有找到正在运行的声音服务（PulseAudio 或 PipeWire），无法使用麦克风。请启动声音服务，这一项会自动更新。"},
        {Reach::noRecordingSource, false,
         "声音服务中没有可以录音的麦克风。请接上麦克风，并在系统的声音设置中把它选为输入设备。"},
        {Reach::reachable, true, "用于听见你的声音"},
    };
    // One guide serves all the cases, so its row must follow each new result, from refused to
    // granted included.
    auto guide = makeGuide();
    guide->handleAppear();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        probes->setMicrophoneReach(c.reach);
        // The order matters: the new state is set, refresh asks for it, and answerProbes lets the
        // reply through. Read earlier, the row would still tell the previous case.
        monitor->refresh();
        answerProbes();
        EXPECT_EQ(guide->microphoneDetail(), c.detail);
        // The microphone is the first permission row, and its button changes with the grant.
        EXPECT_EQ(guide->permissionRows()[0].granted, c.granted);
        EXPECT_EQ(guide->permissionRows()[0].buttonLabel, c.granted ? "已授权" : "打开系统设置");
    }
}

}  // namespace
}  // namespace quillon
