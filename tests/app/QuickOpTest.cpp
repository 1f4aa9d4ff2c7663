/*
 * Checks a quick operation from the first press to what the user gets: with text selected, the
 * spoken instruction rewrites it and the result goes to the delivery; with none, the speech is a
 * question answered in the panel. The scripted transport gives the replies, so its answer must be
 * set before speak, unless the request is held. A test then runs the home loop until settled and
 * reads the recorded steps, calls, toasts, commits and history. The last test feeds the text
 * clean-up directly.
 */
#include <gtest/gtest.h>

#include "SessionTestFixture.h"
#include "app/QuickOpOutput.h"
#include "base/NotificationCenter.h"
#include "support/TempHome.h"

namespace quillon {
namespace {

using State = AppDelegate::State;

class QuickOpTest : public test::SessionTest {
protected:
    QuickOpTest() { delegateWorkers = true; }
    void SetUp() override {
        SessionTest::SetUp();
        token = NotificationCenter::defaultCenter().addObserver(
            "quillon.session.didCommit", [this](const Notification& n) { commits.push_back(n); });
    }
    // Two presses around one recording: the engine is there once the first press has started it,
    // and its final text must be in place before the second press, which stops the recording and
    // begins the processing.
    void speak(const std::string& spoken) {
        pressUntilRecording(true);
        lastEngine().finalText = spoken;
        delegate->handleToggle(true);
    }
    // True for idle and error too, so a test must still check which state was reached.
    bool settled() { return delegate->state() != State::processing; }

    ObserverToken token;
    std::vector<Notification> commits;
};

// The label and its bold marks are dropped from the answer before it is inserted. A rewrite
// announces itself as a dictation, not as a quickAnswer, and leaves no history entry.
TEST_F(QuickOpTest, SpokenInstructionRewritesTheSelection) {
    selection = " 原来的句子 ";
    transport->answer = "**总结：**改好的句子";
    speak("改得正式一点");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delegate->state(), State::complete);
    EXPECT_EQ(delivery.steps, std::vector<std::string>{"insert 改好的句子"});
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value<std::string>("action"), "dictation");
    EXPECT_TRUE(history.empty());
}

TEST_F(QuickOpTest, QuestionIsAnsweredInThePanelAndRetryAsksAgain) {
    transport->answer = "北京。";
    speak("中国的首都是哪里");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delegate->state(), State::complete);
    // Either sentence mark may close the question. The last field is 1 beside an answer; the
    // checks further down have 0 beside the waiting text and 2 beside a failed answer.
    EXPECT_TRUE(feedback->called("panel 中国的首都是哪里？ | 北京。 | 1") ||
                feedback->called("panel 中国的首都是哪里。 | 北京。 | 1"));
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value<std::string>("action"), "quickAnswer");
    EXPECT_TRUE(delivery.steps.empty());
    ASSERT_TRUE(feedback->retryAction);

    transport->answer = "是北京。";
    // A retry adds two calls, the waiting text and then the answer, so the old count gives their
    // indexes. settled() was true before the retry already, so the wait counts calls instead.
    const std::size_t before = feedback->calls.size();
    feedback->retryAction();
    ASSERT_TRUE(home.loop().runUntil([&] { return feedback->calls.size() >= before + 2; }));
    EXPECT_NE(feedback->calls[before].find("思考中… | 0"), std::string::npos);
    EXPECT_NE(feedback->calls[before + 1].find("是北京。 | 1"), std::string::npos);
    EXPECT_EQ(commits.size(), 1u) << "a retry of a committed answer announces nothing";
}

// The transport succeeds here: a refusal in the answer's text counts as no answer.
TEST_F(QuickOpTest, EmptyAnswerOffersRetryAndFails) {
    transport->answer = "我是一个AI，无法回答";
    speak("随便问问");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delegate->state(), State::error);
    EXPECT_NE(feedback->calls.end(),
              std::find_if(feedback->calls.begin(), feedback->calls.end(), [](const std::string& c) {
                  return c.find("没答上来。点「重试」，或换个说法。 | 2") != std::string::npos;
              }));
    EXPECT_EQ(feedback->toasts.back(), (test::Toast{"回答失败，请重试。", "知道了", 5}));
    EXPECT_TRUE(commits.empty());
}

// A worker that finishes after its session was cancelled shows nothing.
TEST_F(QuickOpTest, WorkerFinishingAfterTheSessionEndedShowsNothing) {
    // An empty answer fails a live session and offers a retry, so a worker that still reported
    // would be seen in the calls.
    transport->answer = "";
    transport->hold();
    speak("问一个问题");
    ASSERT_TRUE(home.loop().runUntil([&] { return transport->waiting() == 1; }));
    signedIn = false;
    EXPECT_FALSE(delegate->ensureLoggedIn());
    const auto calls = feedback->calls;
    transport->release();
    ASSERT_TRUE(home.loop().runUntil([&] { return transport->waiting() == 0; }));
    // The request has left the transport, but its worker may still post to the loop. A condition
    // that is never true keeps the loop running for the whole 50 ms.
    home.loop().runUntil([] { return false; }, Millis{50});
    EXPECT_EQ(feedback->calls, calls);
    EXPECT_EQ(delegate->state(), State::idle);
}

// The spoken instruction is never logged, only its length.
TEST_F(QuickOpTest, InstructionIsLoggedByItsLengthOnly) {
    selection = "原来的句子";
    transport->answer = "改好的句子";
    speak("把这句话改得更正式一点好吗？");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    const std::string log = test::readText(home.root() + "/quillon.log");
    EXPECT_NE(log.find("[快操] 指令/问题: (14字·内容不记录) 选中=5字 模式=改写"), std::string::npos);
    // This word occurs in the instruction but in neither the selection nor the answer, so finding
    // it would mean that the instruction was written out.
    EXPECT_EQ(log.find("正式"), std::string::npos);
}

TEST_F(QuickOpTest, RewriteForATargetThatLostTheFocusIsCopied) {
    selection = "原来的句子";
    transport->answer = "改好的句子";
    delivery.targetUnchanged = false;
    speak("改正式");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delivery.steps, std::vector<std::string>{"copy 改好的句子"});
    EXPECT_EQ(feedback->toasts.back(), (test::Toast{"焦点已变化，结果已复制。", "知道了", 4}));
}

// A rewrite whose application stayed silent through the checks was copied with the focus where
// it was: the notice says what happened, not that the focus changed.
TEST_F(QuickOpTest, RewriteForASilentTargetSaysItDidNotAnswer) {
    selection = "原来的句子";
    transport->answer = "改好的句子";
    delivery.targetUnchanged = false;
    // Changes the notice only: the steps are those of the test above.
    delivery.targetSilent = true;
    speak("改正式");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delivery.steps, std::vector<std::string>{"copy 改好的句子"});
    EXPECT_EQ(feedback->toasts.back(),
              (test::Toast{"目标应用没有及时响应，结果未写入，已复制，请按 Ctrl+V 粘贴。", "知道了", 4}));
}

// A rewrite pasted into a field that never showed it is told as a dictation's is, once the
// paste's watch has ended.
TEST_F(QuickOpTest, ARewritePastedUnseenIsToldWhenItsWatchEnds) {
    selection = "原来的句子";
    transport->answer = "改好的句子";
    delivery.direct = Injector::DirectResult::notAttempted;
    speak("改正式");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delivery.steps, (std::vector<std::string>{"insert 改好的句子", "paste 改好的句子"}));
    EXPECT_TRUE(feedback->toasts.empty());
    ASSERT_TRUE(delivery.pasteUnseen) << "the delivery was given nothing to tell";
    // The test ends the watch itself by calling what the session handed to the delivery; up to
    // here no toast may be shown.
    delivery.pasteUnseen({"time_spent", true});
    EXPECT_EQ(feedback->toasts,
              (std::vector<test::Toast>{
                  {"文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+V 粘贴。", "知道了", 5}}));
}

// A quick operation never delivers a partial result when its deadline fires.
TEST_F(QuickOpTest, DeadlineFailsEvenWithTheQuestionRecorded) {
    transport->hold();
    speak("问一个问题");
    // Waits for the recorded question as well as the request: otherwise the deadline might fail
    // the session merely because there was no text to fall back on.
    ASSERT_TRUE(home.loop().runUntil(
        [&] { return transport->waiting() == 1 && delegate->activeSession()->fallbackText.has_value(); }));
    // The 75 s floor of processingDeadlineSeconds, which a short recording gets.
    home.loop().advance(Millis{75'000});
    EXPECT_EQ(delegate->state(), State::error);
    EXPECT_EQ(feedback->toasts.back(), (test::Toast{"处理超时，请重试。", "知道了", 5}));
    transport->answer = "答案";
    transport->release();
    ASSERT_TRUE(home.loop().runUntil([&] { return transport->waiting() == 0; }));
    home.loop().runUntil([] { return false; }, Millis{50});
    EXPECT_TRUE(commits.empty());
    EXPECT_TRUE(history.empty());
}

// A retry after a failed first answer stores a new entry and announces the failed session.
TEST_F(QuickOpTest, RetryAfterAFailedAnswerAddsTheEntryAndAnnouncesTheSession) {
    transport->answer = "";
    speak("中国的首都是哪里");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    ASSERT_EQ(delegate->state(), State::error);
    const std::string sessionID = delegate->activeSession()->sessionID.text();
    ASSERT_TRUE(feedback->retryAction);
    transport->answer = "北京。";
    feedback->retryAction();
    ASSERT_TRUE(home.loop().runUntil([&] { return !commits.empty(); }));
    EXPECT_EQ(commits[0].value<std::string>("sessionID"), sessionID);
    EXPECT_EQ(commits[0].value<std::string>("action"), "quickAnswer");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_NE(history[0].find("-> 北京。"), std::string::npos);

    // A second retry updates that entry.
    transport->answer = "是北京。";
    feedback->retryAction();
    ASSERT_TRUE(home.loop().runUntil([&] { return history.size() == 2; }));
    EXPECT_EQ(history[1], "update 是北京。");
    EXPECT_EQ(commits.size(), 2u) << "the retry keeps announcing the session it was made for";
}

// Text for the panel keeps its bold marks, while a rewrite loses bold marks, heading and bullet
// signs, a leading label and openers such as 首先; list numbers stay. Five line breaks shrink to
// two, which leaves one blank line. Output that is blank, a refusal or nothing but marks gives
// nullopt, not an empty string.
TEST(QuickOpOutputTest, CleanUps) {
    const struct {
        const char* output;
        bool answer;
        std::optional<std::string> cleaned;
    } rows[] = {
        {"  \n", true, std::nullopt},
        {"根据规则，我不能", true, std::nullopt},
        {" **答案** ", true, "**答案**"},
        {"## 标题\n- **要点：** 第一条", false, "标题\n第一条"},
        {"1. 首先，核对数据\n2、然后：提交", false, "1. 核对数据\n2、提交"},
        {"a\n\n\n\n\nb", false, "a\n\nb"},
        {"`**`", false, std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(cleanQuickOpOutput(row.output, row.answer), row.cleaned) << row.output;
}

}  // namespace
}  // namespace quillon
