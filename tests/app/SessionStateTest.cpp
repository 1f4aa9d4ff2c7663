/*
 * Checks how presses, timers, failures and a sign-out move a session between idle, starting,
 * recording, processing, complete and error. A test presses through handleToggle, runs the home
 * loop so that queued work lands, and advances the loop's clock to hit a time limit exactly. Late
 * results, failures and resets name a session or attempt by ID and must change nothing once that
 * ID is out of date, so several tests keep a copy of the session. Workers are only recorded, so
 * processing lasts until the test or the deadline ends it. The last two tests check the deadline
 * and message rules alone.
 */
#include <gtest/gtest.h>

#include "SessionTestFixture.h"
#include "app/SessionRules.h"
#include "app/UserMessages.h"
#include "base/NotificationCenter.h"

namespace quillon {
namespace {

using State = AppDelegate::State;
using test::SessionTest;

enum class Setup { starting, recording, processing };
// What the press under test does: cancelled goes back to idle, stopped moves on to processing with
// one new worker, toast shows a notice and leaves the session as it was.
enum class Outcome { cancelled, stopped, toast };

// runningQuick is the kind of the session under way, requestQuick the kind of the new press. The
// toast text is read for Outcome::toast only and is empty otherwise.
struct ToggleRow {
    Setup setup;
    bool runningQuick;
    bool requestQuick;
    Outcome outcome;
    const char* toast;
};

class ToggleTableTest : public SessionTest, public ::testing::WithParamInterface<ToggleRow> {};

// Every row of the toggle table for a running session: same kind cancels a start or stops
// a recording, another kind gets its busy notice, processing always says "please wait".
TEST_P(ToggleTableTest, ActsByStateAndKind) {
    const ToggleRow row = GetParam();
    // Must be set before the first press: a held engine start is what keeps the session in
    // starting while the loop runs.
    holdStarts = row.setup == Setup::starting;
    delegate->handleToggle(row.runningQuick);
    if (row.setup == Setup::starting) {
        home.loop().runUntilIdle();
        ASSERT_EQ(delegate->state(), State::starting);
    } else {
        ASSERT_TRUE(home.loop().runUntil([&] { return delegate->state() == State::recording; }));
    }
    // The second press of the same kind stops the recording; the press under test is then the
    // third.
    if (row.setup == Setup::processing) {
        delegate->handleToggle(row.runningQuick);
        ASSERT_EQ(delegate->state(), State::processing);
    }
    const auto sessionID = delegate->activeSession()->sessionID;
    // Counted after the set-up, which for the processing rows has already added a worker: the
    // press must add to these counts or leave them alone.
    const std::size_t toastsBefore = feedback->toasts.size();
    const std::size_t workersBefore = workers.size();

    delegate->handleToggle(row.requestQuick);

    switch (row.outcome) {
        case Outcome::cancelled:
            EXPECT_EQ(delegate->state(), State::idle);
            EXPECT_FALSE(delegate->activeSession());
            EXPECT_EQ(lastEngine().cancelCount, 0) << "a starting engine is cancelled by its own start step";
            break;
        case Outcome::stopped:
            EXPECT_EQ(delegate->state(), State::processing);
            ASSERT_EQ(workers.size(), workersBefore + 1);
            EXPECT_EQ(workers.back().quickOp, row.requestQuick);
            EXPECT_TRUE(feedback->called("indicator.processing"));
            EXPECT_TRUE(feedback->called("sound.processingStarted"));
            break;
        case Outcome::toast:
            ASSERT_EQ(feedback->toasts.size(), toastsBefore + 1);
            EXPECT_EQ(feedback->toasts.back(), (test::Toast{row.toast, "知道了", 2}));
            ASSERT_TRUE(delegate->activeSession());
            EXPECT_EQ(delegate->activeSession()->sessionID, sessionID);
            EXPECT_EQ(workers.size(), workersBefore);
            break;
    }
}

// Three states, two running kinds and two requested kinds give the 12 rows, so every combination
// is covered. A new state or kind needs rows of its own.
INSTANTIATE_TEST_SUITE_P(
    Rows, ToggleTableTest,
    ::testing::Values(ToggleRow{Setup::starting, false, false, Outcome::cancelled, ""},
                      ToggleRow{Setup::starting, false, true, Outcome::toast, "听写正在启动。"},
                      ToggleRow{Setup::starting, true, false, Outcome::toast, "快问正在启动。"},
                      ToggleRow{Setup::starting, true, true, Outcome::cancelled, ""},
                      ToggleRow{Setup::recording, false, false, Outcome::stopped, ""},
                      ToggleRow{Setup::recording, false, true, Outcome::toast, "请先结束听写。"},
                      ToggleRow{Setup::recording, true, false, Outcome::toast, "请先结束快问快答。"},
                      ToggleRow{Setup::recording, true, true, Outcome::stopped, ""},
                      ToggleRow{Setup::processing, false, false, Outcome::toast, "正在处理，请稍候。"},
                      ToggleRow{Setup::processing, false, true, Outcome::toast, "正在处理，请稍候。"},
                      ToggleRow{Setup::processing, true, false, Outcome::toast, "正在处理，请稍候。"},
                      ToggleRow{Setup::processing, true, true, Outcome::toast, "正在处理，请稍候。"}));

// Idle: a dictation starts with the snapshot and target fixed; a quick operation first
// keeps the trimmed selection. Recording posts didStart with the session's identity.
TEST_F(SessionTest, IdlePressStartsAndRecordingAnnouncesTheSession) {
    std::vector<Notification> started;
    auto token = NotificationCenter::defaultCenter().addObserver("quillon.session.didStart",
                                                                 [&](const Notification& n) { started.push_back(n); });
    selection = "  选中的文字 \n";
    pressUntilRecording(true);
    EXPECT_EQ(delegate->quickOpSelection(), "选中的文字");
    EXPECT_EQ(settled, std::vector<std::string>{"next_recording"});
    // A reference into the live session, so it is used only before the next press.
    const RecordingSession& session = *delegate->activeSession();
    EXPECT_TRUE(session.quickOp);
    EXPECT_EQ(session.activeAttemptID, session.attemptID);
    ASSERT_TRUE(session.target);
    EXPECT_EQ(session.target->appPID, 42);
    EXPECT_EQ(feedback->calls,
              (std::vector<std::string>{"indicator.starting", "indicator.recording.quick", "sound.recordingStarted"}));
    EXPECT_TRUE(feedback->statusActive);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].value<std::string>("sessionID"), session.sessionID.text());
    EXPECT_EQ(started[0].value<std::string>("action"), "quickAnswer");

    delegate->handleToggle(true);
    ASSERT_EQ(workerSelections.size(), 1u);
    EXPECT_EQ(workerSelections[0], "选中的文字");
}

// Every recording warms the language model's path once its microphone is ready (the client
// itself keeps the warm-ups apart), off the main thread.
TEST_F(SessionTest, EachRecordingWarmsTheLanguageModel) {
    for (int recording = 1; recording <= 2; ++recording) {
        SCOPED_TRACE(recording);
        pressUntilRecording(false);
        EXPECT_TRUE(home.loop().runUntil([&] { return transport->prewarms() == recording; }));
        // Ends this recording so that the next round's press starts a new one instead of stopping
        // it.
        delegate->cancelSession();
        ASSERT_EQ(delegate->state(), State::idle);
    }
}

// Both shortcuts reach the toggle with their kind; the hotword projection is published.
TEST_F(SessionTest, ShortcutActionsAndHotwordProjection) {
    delegate->handleShortcutAction(ShortcutAction::quickAnswer);
    EXPECT_TRUE(delegate->quickOpMode());
    // The loop does not run between the two presses, so the session is still starting and a second
    // press of the same kind cancels it.
    delegate->handleShortcutAction(ShortcutAction::quickAnswer);
    EXPECT_EQ(delegate->state(), State::idle);
    delegate->rebuildASRHotwordProjection();
    EXPECT_EQ(published, std::vector<std::string>{MemorySnapshot::kEmptyVersion});
}

TEST_F(SessionTest, WithoutTrustTheSessionHasNoTarget) {
    trusted = false;
    pressUntilRecording(false);
    EXPECT_FALSE(delegate->activeSession()->target);
    EXPECT_FALSE(delegate->activeSession()->accessibilityAuthorizedAtStart);
}

// Presses during the short complete and error states do nothing.
TEST_F(SessionTest, PressesDuringCompleteOrErrorDoNothing) {
    pressUntilRecording(false);
    delegate->handleToggle(false);
    delegate->finishSession(delegate->activeSession()->sessionID);
    ASSERT_EQ(delegate->state(), State::complete);
    delegate->handleToggle(false);
    delegate->handleToggle(true);
    EXPECT_EQ(delegate->state(), State::complete);
    EXPECT_EQ(engines.size(), 1u);
    // The complete state is over after 220 ms. The error state below lasts exactly 1150 ms: at
    // 1149 it still holds, and one more ends it.
    home.loop().advance(Millis{220});
    EXPECT_EQ(delegate->state(), State::idle);

    pressUntilRecording(false);
    delegate->failSession(delegate->activeSession()->sessionID, delegate->activeSession()->attemptID, "坏了");
    delegate->handleToggle(false);
    EXPECT_EQ(delegate->state(), State::error);
    EXPECT_EQ(engines.size(), 2u);
    EXPECT_EQ(feedback->toasts.size(), 1u) << "only the failure itself";
    home.loop().advance(Millis{1149});
    EXPECT_EQ(delegate->state(), State::error);
    home.loop().advance(Millis{1});
    EXPECT_EQ(delegate->state(), State::idle);
}

// Another running instance gives a toast, a signed-out user gets the main window; in both cases no
// engine is made.
TEST_F(SessionTest, AnotherInstanceOrSignedOutStartsNothing) {
    anotherInstance = true;
    delegate->handleToggle(false);
    EXPECT_EQ(feedback->toasts,
              (std::vector<test::Toast>{{"检测到另一个 Quillon 正在运行，请先退出另一个版本。", "知道了", 4}}));
    anotherInstance = false;
    signedIn = false;
    delegate->handleToggle(true);
    EXPECT_TRUE(feedback->called("mainWindow"));
    EXPECT_TRUE(engines.empty());
    EXPECT_EQ(delegate->state(), State::idle);
}

// Signing out while recording ends the session at the next press.
TEST_F(SessionTest, SignOutDuringRecordingCancelsAtTheNextPress) {
    pressUntilRecording(false);
    // Signing out changes nothing until the press, which checks the sign-in first: it cancels a
    // recording that it would otherwise have stopped and passed to a worker.
    signedIn = false;
    delegate->handleToggle(false);
    EXPECT_EQ(delegate->state(), State::idle);
    EXPECT_EQ(lastEngine().cancelCount, 1);
    EXPECT_TRUE(workers.empty());
}

// The microphone comes up after the session was cancelled: its recogniser is cancelled
// and the state stays idle.
TEST_F(SessionTest, LateMicrophoneReadyAfterCancelCancelsTheEngine) {
    holdStarts = true;
    delegate->handleToggle(false);
    delegate->handleToggle(false);
    ASSERT_EQ(delegate->state(), State::idle);
    // Lets the held start succeed. It finds its session gone and cancels the engine, which is the
    // one cancel counted below.
    finishHeldStart(lastEngine());
    EXPECT_EQ(lastEngine().cancelCount, 1);
    EXPECT_EQ(delegate->state(), State::idle);
    EXPECT_FALSE(feedback->called("indicator.recording"));
}

// A failure's delayed reset must not end a session started within its 1.15 s.
TEST_F(SessionTest, OldSessionsDelayedResetLeavesTheNewerOneAlone) {
    pressUntilRecording(false);
    const RecordingSession first = *delegate->activeSession();
    delegate->failSession(first.sessionID, first.attemptID, "失败");
    home.loop().advance(Millis{1150});
    pressUntilRecording(false);
    const Uuid second = delegate->activeSession()->sessionID;
    // A late reset that still names the first session: it may act only when its ID is that of the
    // active session. The 2 s that follow let a timer left over from the first session fire as
    // well.
    delegate->resetToIdle(first.sessionID);
    home.loop().advance(Millis{2000});
    ASSERT_TRUE(delegate->activeSession());
    EXPECT_EQ(delegate->activeSession()->sessionID, second);
    EXPECT_EQ(delegate->state(), State::recording);
}

// Once a backup attempt was accepted, the primary attempt's failure is stale.
TEST_F(SessionTest, StaleAttemptsFailureAndLevelsAreDropped) {
    pressUntilRecording(false);
    // Plays the copy a worker holds: it keeps the primary attempt's ID while the live session
    // moves on to the backup.
    const RecordingSession copy = *delegate->activeSession();
    // Levels above 1 are cut to 1: 1.7 arrives as 1.0.
    lastEngine().emitLevel(copy.attemptID, 1.7f);
    home.loop().runUntilIdle();
    EXPECT_FLOAT_EQ(feedback->latestLevel, 1.0f);

    delegate->handleToggle(false);
    const Uuid backup = Uuid::random();
    // An ID and its role must agree: a strange ID as primary is refused, and so is the primary's
    // own ID as backup. A new ID in the backup role is accepted and becomes the active attempt.
    EXPECT_FALSE(delegate->acceptFinalResult(LiveASRResult("x", backup, LiveASRAttemptRole::primary), copy));
    EXPECT_FALSE(delegate->acceptFinalResult(LiveASRResult("x", copy.attemptID, LiveASRAttemptRole::backup), copy));
    ASSERT_TRUE(delegate->acceptFinalResult(LiveASRResult("x", backup, LiveASRAttemptRole::backup), copy));
    EXPECT_EQ(delegate->activeSession()->activeAttemptID, backup);

    // Names the attempt that is no longer active, so it must not end the session that the backup
    // is carrying on.
    delegate->failSession(copy.sessionID, copy.attemptID, "旧尝试");
    EXPECT_EQ(delegate->state(), State::processing);
    EXPECT_TRUE(delegate->isCurrentSession(copy.sessionID, backup, State::processing));
    EXPECT_FALSE(delegate->isCurrentSession(copy.sessionID, copy.attemptID, State::processing));
}

TEST_F(SessionTest, LevelsOfAnOldAttemptOrOutsideRecordingAreDropped) {
    pressUntilRecording(false);
    const RecordingSession copy = *delegate->activeSession();
    // Right state, wrong attempt; after the stop below it is the right attempt in the wrong state.
    // Either is enough to drop the level, and latestLevel keeps its first value.
    lastEngine().emitLevel(Uuid::random(), 0.5f);
    home.loop().runUntilIdle();
    EXPECT_EQ(feedback->latestLevel, -1);
    delegate->handleToggle(false);
    lastEngine().emitLevel(copy.attemptID, 0.5f);
    home.loop().runUntilIdle();
    EXPECT_EQ(feedback->latestLevel, -1);
}

TEST_F(SessionTest, RecordingLimitFailsTheSessionAfterTenMinutes) {
    pressUntilRecording(false);
    // 599,999 ms and 1 more make the ten minutes. The limit fails the session and cancels the
    // engine; it does not stop the recording for processing as a press would.
    home.loop().advance(Millis{599'999});
    EXPECT_EQ(delegate->state(), State::recording);
    home.loop().advance(Millis{1});
    EXPECT_EQ(delegate->state(), State::error);
    EXPECT_EQ(feedback->toasts.back(), (test::Toast{"录音时间过长，最长支持10分钟，请分段听写。", "知道了", 5}));
    EXPECT_TRUE(feedback->called("sound.error"));
    EXPECT_EQ(lastEngine().cancelCount, 1);
}

// Under secure input the session fails at once with its notice; the microphone, opened at the
// shortcut before secure input could be read, is closed again with what it heard unsent: the
// session never records, announces itself or plays its start cue.
TEST_F(SessionTest, SecureInputRefusesTheStart) {
    secure = true;
    std::vector<Notification> started;
    auto token = NotificationCenter::defaultCenter().addObserver("quillon.session.didStart",
                                                                 [&](const Notification& n) { started.push_back(n); });
    delegate->handleToggle(false);
    EXPECT_EQ(delegate->state(), State::error);
    EXPECT_EQ(feedback->toasts.back(), (test::Toast{"当前处于安全输入状态，请退出密码输入后再听写。", "知道了", 5}));
    // The start comes back on the main queue and finds the session gone.
    ASSERT_TRUE(home.loop().runUntil([&] { return lastEngine().startCount == 1 && lastEngine().cancelCount >= 2; }));
    home.loop().runUntilIdle();
    EXPECT_EQ(delegate->state(), State::error);
    EXPECT_FALSE(feedback->called("indicator.starting"));
    EXPECT_FALSE(feedback->called("sound.recordingStarted"));
    EXPECT_TRUE(started.empty());
    // Nothing it heard was let go to the recogniser's server.
    EXPECT_EQ(lastEngine().holdCount, 1);
    EXPECT_EQ(lastEngine().releaseCount, 0);
}

TEST_F(SessionTest, StartFailureShowsTheMicrophoneMessage) {
    // The domain and code pick the message, whatever the text says. The error comes back through
    // the loop, so the state is awaited, not read at once.
    nextStartError = SpeechError{"quillon", 3, "whatever"};
    delegate->handleToggle(false);
    ASSERT_TRUE(home.loop().runUntil([&] { return delegate->state() == State::error; }));
    EXPECT_EQ(feedback->toasts.back(), (test::Toast{"未找到麦克风设备，请连接耳机或麦克风后重试。", "知道了", 5}));
    EXPECT_GE(lastEngine().cancelCount, 1);
}

// Another application in front during the recording marks the target as changed, and
// coming back does not clear it.
TEST_F(SessionTest, FrontApplicationChangeSticks) {
    pressUntilRecording(false);
    // The session's target belongs to pid 42. Going to 7 and back ends with the right application
    // in front, yet the flag must stay set.
    home.workspace().setFrontmostApplication(platform::RunningApplication{.pid = 7, .name = "Other"});
    home.workspace().setFrontmostApplication(platform::RunningApplication{.pid = 42, .name = "Editor"});
    home.loop().runUntilIdle();
    EXPECT_TRUE(delegate->pasteTargetChanged());
}

// The deadline without a qualified fallback fails the session; a worker's late look finds
// it gone.
TEST_F(SessionTest, ProcessingDeadlineWithoutFallbackFails) {
    pressUntilRecording(false);
    // A recording of 10 s still gets the 75 s floor, so processing holds at 74,999 ms and fails at
    // 75,000.
    home.loop().advance(Millis{10'000});
    delegate->handleToggle(false);
    const RecordingSession copy = workers.back();
    home.loop().advance(Millis{74'999});
    EXPECT_EQ(delegate->state(), State::processing);
    home.loop().advance(Millis{1});
    EXPECT_EQ(delegate->state(), State::error);
    EXPECT_EQ(feedback->toasts.back(), (test::Toast{"处理超时，请重试。", "知道了", 5}));
    // The worker's copy still looks valid, but the live session has left processing, so the result
    // is refused.
    EXPECT_FALSE(delegate->acceptFinalResult(LiveASRResult("x", copy.attemptID, LiveASRAttemptRole::primary), copy));
}

// With the backend the rows fit 30 + 0.8 × elapsed, held between 75 and 570: 60 s gives 78, 10 s
// would give 38 and gets 75, 700 s would give 590 and gets 570. The last flag changes nothing
// there; without the backend it decides between 32 and 36 for 300 s.
TEST(SessionRulesTest, ProcessingDeadlineFormula) {
    const std::pair<double, double> backend[] = {{0, 75},    {10, 75},   {60, 78}, {100, 110},
                                                 {300, 270}, {700, 570}, {-5, 75}, {675, 570}};
    for (auto [elapsed, seconds] : backend) {
        EXPECT_DOUBLE_EQ(processingDeadlineSeconds(elapsed, true, false), seconds) << elapsed;
        EXPECT_DOUBLE_EQ(processingDeadlineSeconds(elapsed, true, true), seconds) << elapsed;
    }
    EXPECT_EQ(processingDeadlineSeconds(300, false, false), 32);
    EXPECT_EQ(processingDeadlineSeconds(300, false, true), 36);
}

// The program's own code 3 decides whatever the text says. Otherwise the text is searched for a
// missing device or permission, other text is shown trimmed, and a blank one gives the general
// message.
TEST(SessionRulesTest, MicrophoneErrorMessages) {
    const struct {
        SpeechError error;
        const char* message;
    } rows[] = {
        {{"quillon", 3, "anything"}, "未找到麦克风设备，请连接耳机或麦克风后重试。"},
        {{"other", 3, " 未找到麦克风 "}, "未找到麦克风设备，请连接耳机或麦克风后重试。"},
        {{"other", 1, "device default=nil"}, "未找到麦克风设备，请连接耳机或麦克风后重试。"},
        {{"other", 1, "没有麦克风权限"}, "请先开启麦克风权限，然后重新开始录音。"},
        {{"other", 1, "  连接失败\n"}, "连接失败"},
        {{"quillon", 2, " \n "}, "录音启动失败，请检查耳机或麦克风后重试。"},
    };
    for (const auto& row : rows) EXPECT_EQ(microphoneErrorMessage(row.error), row.message) << row.error.message;
}

}  // namespace
}  // namespace quillon
