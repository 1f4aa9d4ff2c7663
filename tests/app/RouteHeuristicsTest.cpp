// The route, quick-intent and sentence-ending rules of a dictation's T1 text.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "app/RouteHeuristics.h"
#include "base/Text.h"

namespace quillon {
namespace {

// The result has as many characters as times says only when piece is a single character; the
// length table relies on that.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// 25 characters stay local and 26 turn semantic. What counts is characters as a reader sees them,
// not bytes or scalars: the family emoji is five scalars and counts once, and 24 characters with a
// full stop make 25, still local.
TEST(RouteHeuristics, LengthBoundaryOfTheLocalRoute) {
    struct Case {
        std::string text;
        bool semantic;
    } cases[] = {
        {repeated("好", 25), false},
        {repeated("好", 26), true},
        {repeated("好", 24) + "。", false},  // the sentence ending counts
        {repeated("好", 25) + "。", true},
        {repeated("a", 25), false},
        {repeated("a", 26), true},
        {repeated("e\u0301", 25), false},  // a character of two scalars counts once
        {repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467", 25), false},
        {repeated("\U0001F468\u200D\U0001F469\u200D\U0001F467", 26), true},
        {"", false},
        {"好的。", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSemanticRoute(c.text), c.semantic) << c.text << " (" << text::characterCount(c.text) << ")";
}

// The nickname must open the text, perhaps after fillers, or come after a sentence end or a line
// break; after a comma it does not count. The rest must then hold a request cue, and a refusal or
// an exclusion wins over a task phrase: 帮我写邮件 passes, 别写邮件 does not.
TEST(RouteHeuristics, QuickAskRequests) {
    struct Case {
        const char* text;
        bool quickAsk;
        const char* why;
    } cases[] = {
        {"栗，帮我写一封邮件", true, "task phrase after the nickname"},
        {"帮我写一封邮件", false, "no nickname"},
        {"嗯，那个，栗 给领导发封邮件", true, "fillers, then the 给 rule"},
        {"今天很好。栗，请你写个通知", true, "nickname after a sentence end"},
        {"今天很好，栗，请你写个通知", false, "a comma is no sentence end"},
        {"栗，你不要写邮件", false, "refusal after dropping 你"},
        {"栗，别写邮件", false, "refusal"},
        {"栗，这句话是什么意思，写邮件", false, "exclusion"},
        {"栗，帮我想个文案", true, "prefix 帮我 and verb 想"},
        {"阿栗，写 PROMPT 吧", true, "task phrase ignoring case"},
        {"诶 栗！给客户发一封邮件", true, "spaced nickname, 给 rule"},
        {"嗯嗯 就是 喂 栗，整理成通知", true, "three fillers"},
        {"栗，一份关于预算的方案", false, "artefact without a request"},
        {"栗，", false, "nothing after the nickname"},
        {"栗子很好吃", false, "no request cue"},
        {"栗\n帮我写邮件", true, "a line break after the nickname is white space"},
        {"栗，帮我写邮件\n谢谢", false, "the request must end the text on its line"},
        {"说完了！\n栗，帮我总结一下", true, "after a line break"},
    };
    for (const auto& c : cases) EXPECT_EQ(isQuickAskRequest(c.text), c.quickAsk) << c.text << ": " << c.why;
}

// A rest that asks for no task, such as 你好, is still returned; it is the missing nickname that
// gives nullopt.
TEST(RouteHeuristics, WakeWordRequestIsTheTrimmedRest) {
    EXPECT_EQ(extractWakeWordRequest("栗，帮我写一封邮件"), "帮我写一封邮件");
    EXPECT_EQ(extractWakeWordRequest("嗯，那个，栗 给领导发封邮件 "), "给领导发封邮件");
    EXPECT_EQ(extractWakeWordRequest("好的。哎 栗  你好"), "你好");
    EXPECT_EQ(extractWakeWordRequest("帮我写一封邮件"), std::nullopt);
}

// A forgetting word and a name word count only together, as do a recall cue and its target; a
// fixed phrase is enough by itself.
TEST(RouteHeuristics, ForgottenNameQuestions) {
    struct Case {
        const char* text;
        bool forgotten;
    } cases[] = {
        {"那本书叫什么来着", true},    // a fixed phrase
        {"我忘了那首歌的名字", true},  // forgetting word and name word
        {"我忘了带钥匙", false},       // forgetting word alone
        {"他的名字很好听", false},     // name word alone
        {"是什么来着", true},          // recall cue with a recall target
        {"他昨天来着", false},         // recall cue alone
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isForgottenNameQuestion(c.text), c.forgotten) << c.text;
        // Each row is under 26 characters, so its length cannot make the route semantic and the
        // question rule must.
        EXPECT_EQ(isSemanticRoute(c.text), c.forgotten) << c.text;  // all are short
    }
    // Only ten characters long: here it is the quick-ask request that makes the route semantic.
    EXPECT_TRUE(isSemanticRoute("栗，帮我写一封邮件。"));
}

// Trims first, then adds 。 unless the last character already is a closing mark; a colon or a comma
// counts as one. Blank text stays empty instead of becoming a lone 。
TEST(RouteHeuristics, SentenceEnding) {
    struct Case {
        std::string text;
        std::string ended;
    } cases[] = {
        {"  好的 \n", "好的。"},
        {"真的吗?", "真的吗?"},
        {"   ", ""},
        {"", ""},
        {"好的。", "好的。"},
        {"好的！", "好的！"},
        {"所以：", "所以："},
        {"a, b,", "a, b,"},
        {"版本 1.2", "版本 1.2。"},
        {"好的\u3000", "好的。"},              // ideographic space is trimmed
        {"真的吗?\u0301", "真的吗?\u0301。"},  // "?" with a mark is another character
        {"好" + std::string("\U0001F44D"), "好\U0001F44D。"},
    };
    for (const auto& c : cases) EXPECT_EQ(ensureSentenceEnding(c.text), c.ended) << c.text;
}

TEST(RouteHeuristics, KeywordContainment) {
    constexpr std::array<std::string_view, 1> prompt = {"prompt"};
    EXPECT_TRUE(containsAnyKeyword("写 PROMPT", prompt));
    EXPECT_FALSE(containsAnyKeyword("写 PROMPT", KeywordList{}));
    EXPECT_FALSE(containsAnyKeyword("", prompt));
    // The empty keyword must be skipped: if it matched, the check of cafe without the accent would
    // come out true.
    constexpr std::array<std::string_view, 2> accented = {"", "Café"};
    EXPECT_TRUE(containsAnyKeyword("去CAFE\u0301喝", accented));  // canonically equivalent
    EXPECT_FALSE(containsAnyKeyword("去cafe喝", accented));       // diacritics still count
    EXPECT_TRUE(containsAnyKeyword("项目进度", workRouteKeywords));
    EXPECT_TRUE(containsAnyKeyword("哈哈太好了", emotionRouteKeywords));
}

// Each thread writes its own element and the results are read after the joins, so the test adds no
// race of its own. The index is captured by copy because the loop changes it while threads run.
TEST(RouteHeuristics, SafeFromSeveralThreads) {
    std::vector<std::thread> threads;
    std::array<bool, 4> results{};
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = isQuickAskRequest("栗，帮我写一封邮件"); });
    for (auto& t : threads) t.join();
    for (bool r : results) EXPECT_TRUE(r);
}

}  // namespace
}  // namespace quillon
