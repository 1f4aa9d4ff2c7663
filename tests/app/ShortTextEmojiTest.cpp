#include <gtest/gtest.h>

#include "app/ShortTextEmoji.h"

namespace quillon {
namespace {

const std::string kDizzy = "\U0001F635\u200D\U0001F4AB";

struct EmojiRow {
    const char* text;
    const char* raw;
    const char* app;
    bool emojiSetting;
    std::string delivered;
    std::optional<bool> decision;  // what the window records; none: left unchanged
};

// The rule over one commit, with an empty window.
TEST(ShortTextEmojiTest, Cases) {
    const EmojiRow rows[] = {
        // A bare laugh and a repeated affirmation are tidied whatever the setting says.
        {"哈哈哈！", "哈哈哈！", "", false, "哈哈哈 😄", true},
        {"HAHA", "HAHA", "", false, "哈哈哈 😄", true},
        {"对对对。", "对对对。", "", true, "对对对", std::nullopt},
        // Bracketed emoji words go, even with the setting off; with it on the word decides.
        {"谢谢[微笑]", "谢谢", "", false, "谢谢", std::nullopt},
        {"谢谢[微笑]", "谢谢", "", true, "谢谢 😊", true},
        {"好的【思考】  吧", "好的思考吧", "", true, "好的 吧 🤔", true},
        {"好的呀！", "好的呀", "", true, "好的呀 😊", true},
        {"辛苦了。", "辛苦了", "", true, "辛苦了 😊", true},
        {"加油，加油！", "加油加油", "", true, "加油加油 💪", true},
        {"收到。", "收到", "", true, "收到 👌", true},
        {"真麻烦", "真麻烦", "", true, "真麻烦 " + kDizzy, true},
        {"可以。", "可以", "", true, "可以 😄", true},
        {"怎么回事？", "怎么回事", "", true, "怎么回事 🤔", true},
        // The user's own emoji is kept, set off by one space, and counts as an append.
        {"好的！😊", "好的", "", true, "好的 😊", true},
        // Nothing chatty, structure, work words, focus applications, formal cues.
        {"今天下午三点见。", "今天下午三点见", "", true, "今天下午三点见。", false},
        {"收到，明天的会议纪要我来写。", "收到明天的会议纪要我来写", "", true, "收到，明天的会议纪要我来写。", false},
        {"1. 收到", "1. 收到", "", true, "1. 收到", false},
        {"谢谢，如下：", "谢谢如下", "", true, "谢谢，如下：", false},
        {"收到。", "收到", "Visual Studio Code", true, "收到 👌", true},
        {"好烦。", "好烦", "Terminal", true, "好烦。", false},
        {"麻烦你了谢谢。", "麻烦你了谢谢", "", true, "麻烦你了谢谢。", false},
        {"麻烦您看一下怎么办。", "麻烦您看一下怎么办", "", true, "麻烦您看一下怎么办。", false},
        // A casual phrase is light chat even next to a formal cue, but has no emoji of its own.
        {"举个例子吧。", "举个例子吧", "", true, "举个例子吧", false},
        // From 26 characters a smile, laugh or thinking emoji is too small a gesture.
        {"非常感谢大家这段时间的帮助我们一起把这件事情做完了真开心", "", "", true,
         "非常感谢大家这段时间的帮助我们一起把这件事情做完了真开心", false},
        {"太好了", "", "", false, "太好了", std::nullopt},
        // A restored particle goes in front of the closing marks, whatever the setting says.
        {"好了！！", "好了啦", "", false, "好了啦！！", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        PolishConfig polish;
        polish.keepEmotion = row.emojiSetting;
        const ShortTextEmojiRule rule;
        const EmojiOutcome outcome = rule.apply(row.text, row.raw, row.app, false, polish);
        EXPECT_EQ(outcome.text, row.delivered);
        EXPECT_EQ(outcome.appended, row.decision);
    }
}

TEST(ShortTextEmojiTest, TextOver40CharactersNeverGetsOneAndLeavesTheWindowAlone) {
    const std::string text = "谢谢" + std::string(39, 'a');
    const ShortTextEmojiRule rule;
    const EmojiOutcome outcome = rule.apply(text, text, "", false, PolishConfig{});
    EXPECT_EQ(outcome.text, text);
    EXPECT_FALSE(outcome.appended);
}

TEST(ShortTextEmojiTest, NoPolishSectionOrGeneratedOutputGetsNone) {
    const ShortTextEmojiRule rule;
    EXPECT_EQ(rule.apply("谢谢。", "谢谢", "", false, std::nullopt).text, "谢谢。");
    EXPECT_EQ(rule.apply("谢谢。", "谢谢", "", true, PolishConfig{}).text, "谢谢。");
    EXPECT_FALSE(rule.apply("谢谢。", "谢谢", "", true, PolishConfig{}).appended);
}

// Three appends among the last five hold the next one back; the window keeps five.
TEST(ShortTextEmojiTest, RateLimitOverTheLastFiveDecisions) {
    ShortTextEmojiRule rule;
    auto thanks = [&] { return rule.apply("谢谢。", "谢谢", "", false, PolishConfig{}); };
    for (int i = 0; i < 3; ++i) {
        const EmojiOutcome outcome = thanks();
        ASSERT_EQ(outcome.text, "谢谢 😊");
        rule.record(outcome);
    }
    const EmojiOutcome limited = thanks();
    EXPECT_EQ(limited.text, "谢谢");
    EXPECT_EQ(limited.appended, false);
    EXPECT_EQ(limited.logLine, "[emoji] 短文本轻表情限频，跳过追加");
    rule.record(limited);
    rule.record(limited);
    EXPECT_EQ(rule.shortTextEmojiWindow(), (std::deque<bool>{true, true, true, false, false}));
    rule.record(limited);
    EXPECT_EQ(rule.shortTextEmojiWindow(), (std::deque<bool>{true, true, false, false, false}));
    EXPECT_EQ(thanks().text, "谢谢 😊");
}

TEST(ShortTextEmojiTest, Helpers) {
    using namespace ShortTextEmoji;
    const struct {
        const char* text;
        const char* raw;
        const char* restored;
    } particles[] = {
        {"好。", "好呀", "好呀。"},
        {"好", "好啦！", "好啦"},
        {"好。", "好的", "好。"},
        {"好。", "呀", "好。"},
        // The particle goes in front of the whole closing run, not inside it.
        {"好了！！", "好了啦", "好了啦！！"},
        {"好了？！", "好了呀", "好了呀？！"},
        {"好了！”", "好了！”啦", "好了啦！”"},
        {"（好了）", "（好了）呀", "（好了呀）"},
    };
    for (const auto& p : particles) {
        SCOPED_TRACE(std::string(p.text) + " / " + p.raw);
        EXPECT_EQ(restoreTrailingParticle(p.text, p.raw), p.restored);
    }
    EXPECT_EQ(stripTrailingMarks(" 好的！！~ "), "好的");
    EXPECT_EQ(spaceBeforeTrailingEmoji("好的！" + kDizzy), "好的 " + kDizzy);
    EXPECT_EQ(spaceBeforeTrailingEmoji("好的😵"), "好的 😵");
    EXPECT_EQ(extractBracketEmoji("(晕)有点晕（加油）"),
              (std::pair<std::string, std::optional<std::string>>{"有点晕", kDizzy}));
    EXPECT_EQ(extractBracketEmoji("a   b").first, "a  b");
    EXPECT_EQ(norm(" 好，的！~\u3000\t"), "好的");
    EXPECT_TRUE(looksStructured("第一步\n第二步"));
    EXPECT_TRUE(looksStructured("步骤 二、打开"));
    EXPECT_FALSE(looksStructured("二维码"));
    EXPECT_TRUE(isCasualPhrase("算了，先这样。"));
    EXPECT_FALSE(isLightChatPhrase("谢谢你们这一整年在项目里面的帮助和支持我们明年继续"));
}

}  // namespace
}  // namespace quillon
