#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "SessionTestFixture.h"
#include "app/DictationPipeline.h"
#include "app/PracticeTarget.h"
#include "backend/BackendLLMClient.h"
#include "base/NotificationCenter.h"
#include "storage/AppLog.h"
#include "termmemory/RewriteContextProjection.h"

namespace quillon {
namespace {

using State = AppDelegate::State;

// 26 characters: long enough for the language model.
const std::string kLongText = "我们下周一上午开会讨论一下新版本的上线计划和测试安排吧";
const std::string kShortText = "好的";

class DictationTest : public test::SessionTest {
protected:
    DictationTest() { delegateWorkers = true; }

    void SetUp() override {
        SessionTest::SetUp();
        AppLog::setLogFilePathForTesting(home.root() + "/test.log");
        commitToken = NotificationCenter::defaultCenter().addObserver(
            "quillon.session.didCommit", [this](const Notification& n) { commits.push_back(n); });
    }
    // Records, then the second press with `spoken` as the recogniser's final text.
    void dictate(const std::string& spoken) {
        pressUntilRecording(false);
        lastEngine().finalText = spoken;
        delegate->handleToggle(false);
    }
    void TearDown() override {
        SessionTest::TearDown();
        AppLog::setLogFilePathForTesting("");
    }
    bool settled() { return delegate->state() != State::processing; }
    std::string log() { return test::readText(home.root() + "/test.log"); }

    ObserverToken commitToken;
    std::vector<Notification> commits;
};

TEST_F(DictationTest, ShortTextStaysLocalAndIsInsertedOnce) {
    dictate(" " + kShortText + "\n");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delegate->state(), State::complete);
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(delivery.steps, std::vector<std::string>{"insert 好的。"});
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value<std::string>("text"), "好的。");
    EXPECT_EQ(commits[0].value<std::string>("action"), "dictation");
    home.loop().runUntilIdle();
    EXPECT_EQ(history, std::vector<std::string>{"好的 -> 好的。"});
    EXPECT_EQ(shortLocals, 1);
    EXPECT_EQ(editObservations, 1);
    home.loop().advance(Millis{220});
    EXPECT_EQ(delegate->state(), State::idle);
    // The local route still logs its t2 stage (the T1 text, no model time) and the shadow check.
    // Every stage line carries the envelope's version, not the term memory's.
    EXPECT_NE(log().find("[pipeline] stage=t2 session="), std::string::npos);
    EXPECT_NE(log().find(" final=true version=1 chars=3 elapsed=0ms"), std::string::npos);
    EXPECT_EQ(log().find("final=true version=memory"), std::string::npos);
    EXPECT_NE(log().find("[memory] t3_shadow=PASS"), std::string::npos);
}

// A NUL in the recognised text would cut the dictation in an editor, which keeps only what comes
// before it: it is dropped where the text is committed, so the field and the history get the same
// whole text.
TEST_F(DictationTest, ANulInTheRecognisedTextIsDroppedForDeliveryAndHistoryAlike) {
    dictate(std::string("好的") + '\0' + "明天见");
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delivery.steps, std::vector<std::string>{"insert 好的明天见。"});
    home.loop().runUntilIdle();
    EXPECT_EQ(history, std::vector<std::string>{"好的明天见 -> 好的明天见。"});
}

// Another application came to the front while recording: the text is only copied, and the
// notice names the paste key of the application the user is in now; xterm's pastes the primary
// selection, which the copy wrote too.
TEST_F(DictationTest, TargetChangedDuringRecordingCopiesWithTheNotice) {
    struct Case {
        const char* bundle;
        const char* name;
        const char* notice;
        std::vector<std::string> steps;
    };
    using V = std::vector<std::string>;
    const Case cases[] = {
        {"org.gnome.TextEditor", "Other", "未能自动写入，文本已复制，请按 Ctrl+V 粘贴。", V{"copy 好的。"}},
        {"xfce4-terminal", "Xfce4-terminal", "未能自动写入，文本已复制，请按 Ctrl+Shift+V 粘贴。", V{"copy 好的。"}},
        {"urxvt", "URxvt", "未能自动写入，文本已复制，请按 Ctrl+Alt+V 粘贴。", V{"copy 好的。"}},
        {"xterm", "XTerm", "未能自动写入，文本已复制，请按 Shift+Insert 粘贴。", V{"copy 好的。", "primary 好的。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        delivery.steps.clear();
        home.workspace().setFrontmostApplication(platform::RunningApplication{.pid = 42, .name = "Editor"});
        pressUntilRecording(false);
        home.workspace().setFrontmostApplication(
            platform::RunningApplication{.pid = 7, .bundleIdentifier = c.bundle, .name = c.name});
        home.loop().runUntilIdle();
        lastEngine().finalText = kShortText;
        delegate->handleToggle(false);
        ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
        EXPECT_EQ(delivery.steps, c.steps);
        EXPECT_EQ(feedback->toasts.back(), (test::Toast{c.notice, "知道了", 5}));
        EXPECT_EQ(editObservations, 0);
        home.loop().advance(Millis{220});
    }
}

// The paste keys went out into a field nobody can watch: the notice says the text may be there
// already and is on the clipboard, never that it was not written.
TEST_F(DictationTest, AnUnwatchedPasteSaysTheTextMayAlreadyBeThere) {
    delivery.direct = Injector::DirectResult::notAttempted;
    delivery.paste = Injector::PasteOutcome::unwatched;
    dictate(kShortText);
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delivery.steps, (std::vector<std::string>{"insert 好的。", "paste 好的。"}));
    EXPECT_EQ(feedback->toasts.back(),
              (test::Toast{"文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+V 粘贴。", "知道了", 5}));
}

// A watched paste whose field never showed the text counts as pasted; once the watch ends the
// user gets the notice of a paste nobody could watch, once.
TEST_F(DictationTest, APasteTheFieldNeverShowedIsToldWhenItsWatchEnds) {
    delivery.direct = Injector::DirectResult::notAttempted;
    dictate(kShortText);
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(delivery.steps, (std::vector<std::string>{"insert 好的。", "paste 好的。"}));
    EXPECT_TRUE(feedback->toasts.empty());
    ASSERT_TRUE(delivery.pasteUnseen) << "the delivery was given nothing to tell";
    delivery.pasteUnseen({"time_spent", true});
    EXPECT_EQ(feedback->toasts,
              (std::vector<test::Toast>{
                  {"文本可能已写入输入框，同时已复制到剪贴板；如果没有出现，请按 Ctrl+V 粘贴。", "知道了", 5}}));
    // The log file a user sends shows it too, not only standard error.
    EXPECT_NE(log().find("[paste] watch_ended_unseen=true reason=time_spent"), std::string::npos);
    // A clipboard that no longer holds the text has nothing to tell of it.
    delivery.pasteUnseen({"clipboard_changed", false});
    EXPECT_EQ(feedback->toasts.size(), 1u);
    EXPECT_NE(log().find("[paste] watch_ended_unseen=true reason=clipboard_changed"), std::string::npos);
}

// The guide's practice field is in our own window, which delivery refuses: while the guide
// installs its sink, a dictation aimed at us lands there, with no clipboard copy and no notice.
TEST_F(DictationTest, PracticeSinkTakesADictationAimedAtOurOwnWindow) {
    struct Case {
        const char* name;
        bool sinkInstalled;
        std::int32_t targetPID;
        std::vector<std::string> practiced;
        std::vector<std::string> deliverySteps;
        std::size_t toasts;
    };
    const std::vector<Case> cases = {
        {"our window with the sink", true, 1, {"好的。"}, {}, 0},
        {"another application with the sink", true, 42, {}, {"insert 好的。"}, 0},
        {"our window without the sink", false, 1, {}, {"copy 好的。"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> practiced;
        Subscription sink;
        if (c.sinkInstalled) sink = PracticeTarget::install([&](const std::string& t) { practiced.push_back(t); });
        delivery.steps.clear();
        feedback->toasts.clear();
        commits.clear();
        target->appPID = c.targetPID;
        dictate(kShortText);
        ASSERT_TRUE(home.loop().runUntil([&] { return settled(); })) << c.name;
        EXPECT_EQ(practiced, c.practiced) << c.name;
        EXPECT_EQ(delivery.steps, c.deliverySteps) << c.name;
        EXPECT_EQ(feedback->toasts.size(), c.toasts) << c.name;
        EXPECT_EQ(commits.size(), 1u) << c.name;
        home.loop().advance(Millis{2000});
    }
}

TEST_F(DictationTest, LongTextGoesThroughTheModelAndAnEmptyAnswerFallsBackToT1) {
    transport->answer = "  \n";
    dictate(kLongText);
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    ASSERT_EQ(transport->requests().size(), 1u);
    EXPECT_EQ(transport->requests()[0].text, kLongText + "。");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value<std::string>("text"), kLongText + "。");
    EXPECT_NE(log().find("[T3] empty_model_output=true fallback=t1"), std::string::npos);
}

// Each latency line is followed by its split, which puts the model call's time where it
// belongs and accounts for no more than the whole.
TEST_F(DictationTest, LatencySplitFollowsTheLatencyLineAndPlacesTheModelCall) {
    transport->answer = "模型的回答。";
    transport->hold();
    dictate(kLongText);
    ASSERT_TRUE(home.loop().runUntil([&] { return transport->waiting() == 1; }));
    home.loop().advance(Millis{1500});
    transport->release();
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));

    const std::string text = log();
    const auto latency = text.find("[latency] path=dictation route=semantic_llm");
    ASSERT_NE(latency, std::string::npos) << text;
    EXPECT_NE(text.find(" llm_ms=1500 ", latency), std::string::npos);
    const auto split = text.find("[latency] split=dictation ", latency);
    ASSERT_NE(split, std::string::npos) << text;
    std::map<std::string, long long> fields;
    std::istringstream words(text.substr(split, text.find('\n', split) - split));
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        if (eq != std::string::npos && word.substr(0, eq).ends_with("_us"))
            fields[word.substr(0, eq)] = std::stoll(word.substr(eq + 1));
    }
    for (const char* key : {"stop_us", "accept_us", "t1_us", "t2_us", "t3_build_us", "t3_call_us", "shadow_us",
                            "handoff_us", "delivery_us", "total_us"})
        EXPECT_EQ(fields.count(key), 1u) << key;
    EXPECT_EQ(fields["t3_call_us"], 1'500'000);
    long long parts = 0;
    for (const auto& [key, us] : fields)
        if (key != "total_us") parts += us;
    EXPECT_EQ(fields["total_us"], parts) << "the virtual clock moved only during the call";
}

// The deadline's commit has no trace of the pipeline: neither line is written.
TEST_F(DictationTest, DeadlineCommitWritesNoLatencyLines) {
    transport->hold();
    dictate(kLongText);
    ASSERT_TRUE(
        home.loop().runUntil([&] { return transport->waiting() == 1 && delegate->activeSession()->fallbackText; }));
    home.loop().advance(Millis{75'000});
    ASSERT_EQ(commits.size(), 1u);
    transport->release();
    ASSERT_TRUE(home.loop().runUntil([&] { return log().find("[commit] 丢弃重复或迟到提交") != std::string::npos; }));
    EXPECT_EQ(log().find("[latency]"), std::string::npos);
}

TEST_F(DictationTest, FailedModelCallIsHandedToTheErrorHandlerAndT1IsDelivered) {
    transport->fail = true;
    dictate(kLongText);
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    EXPECT_EQ(transportErrors, 1);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value<std::string>("text"), kLongText + "。");
}

// The deadline fires while the model is still thinking: the qualified T1 text is committed,
// and the model's late answer is dropped with its log line.
TEST_F(DictationTest, DeadlineDuringTheModelCallCommitsT1AndDropsTheLateAnswer) {
    transport->answer = "模型的回答。";
    transport->hold();
    dictate(kLongText);
    ASSERT_TRUE(
        home.loop().runUntil([&] { return transport->waiting() == 1 && delegate->activeSession()->fallbackText; }));
    home.loop().advance(Millis{75'000});
    EXPECT_EQ(delegate->state(), State::complete);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value<std::string>("text"), kLongText + "。");
    EXPECT_GE(lastEngine().cancelCount, 1);

    transport->release();
    ASSERT_TRUE(home.loop().runUntil([&] { return log().find("[commit] 丢弃重复或迟到提交") != std::string::npos; }));
    EXPECT_EQ(commits.size(), 1u);
    EXPECT_EQ(delivery.steps.size(), 1u);
}

TEST_F(DictationTest, EmptyRecognitionFailsWithTheFailureCodesMessage) {
    const struct {
        std::optional<std::string> code;
        const char* message;
        int signOuts;
    } rows[] = {
        {std::nullopt, "没有识别到声音，请重试。", 0},
        {"SESSION_EXPIRED", "登录已失效，请重新登录。", 1},
        {"ASR_AUDIO_TOO_LONG", "录音时间过长，最长支持10分钟，请分段听写。", 0},
        {"NETWORK", "语音服务连接失败，请重试。", 0},
    };
    for (const auto& row : rows) {
        failureCode = row.code;
        clearedSessions = 0;
        dictate("  ");
        ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
        EXPECT_EQ(delegate->state(), State::error);
        EXPECT_EQ(feedback->toasts.back(), (test::Toast{row.message, "知道了", 5}));
        EXPECT_EQ(clearedSessions, row.signOuts);
        home.loop().advance(Millis{1150});
    }
    EXPECT_TRUE(commits.empty());
}

TEST_F(DictationTest, ResultOfACancelledSessionIsDropped) {
    pressUntilRecording(false);
    delegate->handleToggle(false);
    signedIn = false;
    EXPECT_FALSE(delegate->ensureLoggedIn());
    ASSERT_TRUE(home.loop().runUntil([&] { return log().find("[asr] 丢弃旧会话终态") != std::string::npos; }));
    EXPECT_TRUE(commits.empty());
    EXPECT_TRUE(delivery.steps.empty());
    EXPECT_FALSE(delegate->activeSession());
}

// Emoji decisions count only for commits that were accepted: a replayed commit of a finished
// session is dropped and leaves the rate limit where it was.
TEST_F(DictationTest, EmojiRateLimitCountsOnlyAcceptedCommits) {
    config.polish = PolishConfig{};
    std::optional<RecordingSession> second;
    for (int i = 0; i < 4; ++i) {
        dictate("谢谢");
        if (i == 1) second = delegate->activeSession();
        ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
        home.loop().advance(Millis{220});
        ASSERT_EQ(delegate->state(), State::idle);
        if (i == 1) {
            delegate->commitDictation({"谢谢。", "谢谢", "Editor", 1, second->sessionID, second->attemptID,
                                       second->commitToken, std::nullopt});
        }
    }
    EXPECT_EQ(delivery.steps,
              (std::vector<std::string>{"insert 谢谢 😊", "insert 谢谢 😊", "insert 谢谢 😊", "insert 谢谢"}));
    EXPECT_NE(log().find("[emoji] 短文本轻表情限频，跳过追加"), std::string::npos);
}

// The model request carries the target's name, the confirmed preference lines and the bans.
TEST_F(DictationTest, ModelRequestCarriesTheProfile) {
    promptLines = {" 喜欢简洁 ", ""};
    bans = {"不要用感叹号"};
    transport->answer = "改好了。";
    dictate(kLongText);
    ASSERT_TRUE(home.loop().runUntil([&] { return settled(); }));
    ASSERT_EQ(transport->requests().size(), 1u);
    const PolishTransportContext context = transport->requests()[0].context;
    EXPECT_EQ(context.app, "Editor");
    EXPECT_EQ(context.memoryLines, (std::vector<std::string>{"喜欢简洁"}));
    EXPECT_EQ(context.bans, (std::vector<std::string>{"不要用感叹号"}));
    EXPECT_FALSE(context.knowledge);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value<std::string>("text"), "改好了。");
}

// What the request's context keeps of long or many inputs.
TEST(DictationPipelineTest, ContextLimits) {
    std::string app;
    for (int i = 0; i < 250; ++i) app += "应";
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) lines.push_back(" 第" + std::to_string(i) + "条 ");
    lines[0] = std::string(600, 'x');
    PolishConfig polish;
    polish.customPrompt = "  " + std::string(2100, 'c') + "  ";
    const PolishTransportContext context =
        DictationPipeline::polishContext(PolishInputs{app, polish, lines, {" ", ""}}, "standard");
    EXPECT_EQ(*context.app, app.substr(0, 200 * 3));
    ASSERT_TRUE(context.memoryLines);
    EXPECT_EQ(context.memoryLines->size(), 50u);
    EXPECT_EQ(context.memoryLines->front(), std::string(500, 'x'));
    EXPECT_EQ(context.memoryLines->back(), "第49条");
    EXPECT_FALSE(context.bans) << "blank bans leave the member out";
    EXPECT_EQ(context.customRequirements, std::string(2000, 'c'));
    EXPECT_TRUE(context.transcribeOnly.value_or(false));
    polish.customPrompt = " \n ";
    EXPECT_FALSE(
        DictationPipeline::polishContext(PolishInputs{" ", polish, {}, {}}, "task_writing").customRequirements);
    EXPECT_FALSE(DictationPipeline::polishContext(PolishInputs{" ", polish, {}, {}}, "task_writing").app);
    EXPECT_EQ(DictationPipeline::polishContext(PolishInputs{}, "task_writing").transcribeOnly, false);
}

TEST(DictationPipelineTest, PromptRoutes) {
    const std::pair<const char*, const char*> rows[] = {
        {"栗，帮我写一封邮件给客户", "task_writing"},
        {"项目进度我觉得有点慢", "mixed"},
        {"明天的会议改到下午", "work"},
        {"我觉得今天很开心", "emotion"},
        {"今天天气不错", "standard"},
    };
    for (auto [text, route] : rows) EXPECT_EQ(DictationPipeline::promptRoute(text), route) << text;
}

// Exactly the seven members; absent context fields are left out, present false or "" sent.
TEST(DictationPipelineTest, GoldenRequestBodies) {
    const MemorySnapshot snapshot;
    RewriteContextProjection rewrite;
    rewrite.terms = {"Quillon", " Quillon ", ""};
    PolishConfig polish;
    polish.keepEmotion = false;
    const PolishInputs inputs{" 编辑器 ", polish, {" 喜欢简洁 ", " "}, {"", " 不说套话 "}};
    const auto semantic =
        DictationPipeline::polishRequest("帮我写一封邮件。", rewrite, snapshot, inputs, "task_writing");
    EXPECT_EQ(
        BackendLLMClient::makeRequestBody(semantic),
        R"({"context":{"app":"编辑器","bans":["不说套话"],"dictation_route":"task_writing","keep_emotion":false,"memory_lines":["喜欢简洁"],"transcribe_only":false},"hotword_packs":[],"locale":"zh-CN","mode":"dictation","near_phonetic_terms":[],"protected_terms":["Quillon"],"text":"帮我写一封邮件。"})");
    const auto plain = DictationPipeline::polishRequest("今天天气不错。", {}, snapshot, PolishInputs{}, "standard");
    EXPECT_EQ(
        BackendLLMClient::makeRequestBody(plain),
        R"({"context":{"dictation_route":"standard","keep_emotion":true,"transcribe_only":true},"hotword_packs":[],"locale":"zh-CN","mode":"dictation","near_phonetic_terms":[],"protected_terms":[],"text":"今天天气不错。"})");
}

}  // namespace
}  // namespace quillon
