/*
 * Pins down how a model's answer becomes styled lines for display. Raw text goes through
 * normalize, then render splits it into lines carrying runs, a strong flag, a font size, spacing
 * and a closing flag; shownPart bounds a long answer and reports whether it cut. Most tests run a
 * table of input and expected result, tagging failures with the input or a case name. The limits
 * come from AnswerText's own constants, so the size checks follow a change to them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/Text.h"
#include "feedback/AnswerText.h"

namespace quillon::feedback {
namespace {

using Runs = std::vector<TextRun>;

TEST(AnswerTextTest, Normalisation) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a\r\nb", "a\nb"},
        {"✅ 好的 💡\n⚠️注意📌👉🔥✨🚀🌟", "好的\n注意"},
        {"  \t一 \n\n\t二\t  ", "一\n\n二"},
        {"\n\n  答案  \n\n", "答案"},
        {"⚠ 单独的警告符号保留", "⚠ 单独的警告符号保留"},  // only the emoji form with U+FE0F is a marker
    };
    for (const auto& c : cases) EXPECT_EQ(AnswerText::normalize(c.in), c.out) << c.in;
    EXPECT_EQ(AnswerText::copyTitleFor("本周周报如下"), "复制周报");
    EXPECT_EQ(AnswerText::copyTitleFor("答案"), "复制答案");
}

TEST(AnswerTextTest, ClosingLine) {
    const std::string plain120(120 * 3, 'x');  // 360 ASCII characters: too long
    struct Case {
        std::string text;
        bool closing;
        std::string closingText;
    };
    const std::string item = "1. 第一步";
    // From four lines on, a last line closes the answer unless it is a numbered item or longer
    // than 120 characters: 120 letters pass, 121 fail. With two lines it needs an opening such as
    // 记住 or 重点. "重点：" is put in front unless the line already starts with 重点.
    const Case cases[] = {
        {"问题很简单\n记住多喝水", true, "重点：记住多喝水"},
        {"问题很简单\n重点是休息", true, "重点是休息"},
        {"一\n二\n三\n4、第四项", false, ""},
        {"一\n二\n三\n最后一句平常的话", true, "重点：最后一句平常的话"},
        {"一\n二\n三\n" + std::string(120, 'a'), true, "重点：" + std::string(120, 'a')},
        {"一\n二\n三\n" + std::string(121, 'a'), false, ""},
        {"一\n二\n最后一句平常的话", false, ""},  // three lines: only the keyword prefixes count
        {"记住这一句", false, ""},                // one line is never a closing line
        {"一\n二\n三\n总结：**要点**\n\n", true, "重点：总结：要点"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Normalising first drops trailing newlines; otherwise the last case would end in blank
        // lines and back() would not be its 总结 line.
        const auto lines = AnswerText::render(AnswerText::normalize(c.text));
        const auto& last = lines.back();
        EXPECT_EQ(last.closing, c.closing);
        if (c.closing) {
            EXPECT_EQ(last.runs, (Runs{{c.closingText, true}}));
            EXPECT_EQ(last.spacingAfter, 14);
        }
    }
}

TEST(AnswerTextTest, StrongLinesAndBoldSpans) {
    const auto lines = AnswerText::render("## 标题 **一**\n`a`正文有**粗体**部分`x`\n【小节】\n\n1. **不粗**的条目");
    ASSERT_EQ(lines.size(), 5u);
    // A "#" line: the signs go, the rest is strong at 16.2 points.
    EXPECT_TRUE(lines[0].strong);
    // EXPECT_EQ has no tolerance, so the size must be exactly the double 16.2.
    EXPECT_EQ(lines[0].fontSize, 16.2);
    EXPECT_EQ(lines[0].runs, (Runs{{"标题 ", false}, {"一", true}}));
    // Back quotes go from the last piece of a line only.
    EXPECT_FALSE(lines[1].strong);
    EXPECT_EQ(lines[1].fontSize, 15.3);
    EXPECT_EQ(lines[1].runs, (Runs{{"`a`正文有", false}, {"粗体", true}, {"部分x", false}}));
    EXPECT_TRUE(lines[2].strong);  // heading-like
    // The blank line before the numbered item is a line of its own, at index 3.
    EXPECT_EQ(lines[3].spacingAfter, 5);
    EXPECT_EQ(lines[2].spacingAfter, 9);
    // A numbered item that is not strong loses its markers and has nothing bold; it is no closing line.
    EXPECT_EQ(lines[4].runs, (Runs{{"1. 不粗的条目", false}}));
    EXPECT_FALSE(lines[4].closing);
}

TEST(AnswerTextTest, FirstLineRules) {
    struct Case {
        std::string text;
        bool strong;
    };
    // With text below it, a first line is strong up to 48 letters and plain at 49. Standing alone,
    // it needs a closing "：" or 【】 around some text.
    const Case cases[] = {
        {"短标题\n正文", true},
        {std::string(48, 'a') + "\n正文", true},
        {std::string(49, 'a') + "\n正文", false},
        {"只有一行", false},
        {"一句话总结：", true},
        {"【只有一行的小节】", true},
        {"【】", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AnswerText::render(c.text).front().strong, c.strong) << c.text;
}

TEST(AnswerTextTest, NumberedItems) {
    // A number, in digits or Chinese numerals, must open the line and be followed directly by a
    // separator.
    for (const char* yes : {"1. a", "12、b", "三．c", "十二、d"}) EXPECT_TRUE(AnswerText::isNumberedItem(yes)) << yes;
    for (const char* no : {"a1. b", "1 b", "一", "、", ""}) EXPECT_FALSE(AnswerText::isNumberedItem(no)) << no;
}

// Markup in the model's answer is text, never formatting.
TEST(AnswerTextTest, MarkupStaysLiteralText) {
    const auto lines = AnswerText::render("<b>x</b>");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].runs, (Runs{{"<b>x</b>", false}}));
}

TEST(AnswerTextTest, ShownPartIsBoundedAndTheRestLeftForCopying) {
    using namespace AnswerText;
    std::string manyLines;
    for (std::size_t i = 0; i < maxShownLines + 10; ++i) manyLines += "第" + std::to_string(i) + "行\n";
    std::string longLines;
    for (int i = 0; i < 30; ++i) longLines += std::string(1500, 'a') + "\n";
    struct Case {
        const char* name;
        std::string answer;
        bool cut;
    };
    const Case cases[] = {
        {"a short answer stays whole", "一句话\n两句话", false},
        {"one 1 MiB line", std::string(1024 * 1024, 'x'), true},
        {"one long line of Chinese",
         [] {
             std::string s;
             for (int i = 0; i < 5000; ++i) s += "字";
             return s;
         }(),
         true},
        {"more lines than shown", manyLines, true},
        {"more characters than shown", longLines, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShownAnswer shown = shownPart(c.answer);
        EXPECT_EQ(shown.cut, c.cut);
        if (!c.cut) {
            EXPECT_EQ(shown.text, c.answer);
        }
        // 字 takes three bytes, so a cut at an arbitrary byte could leave half a character.
        EXPECT_TRUE(text::isValidUtf8(shown.text));
        std::size_t lines = 1, longest = 0, inLine = 0, total = 0;
        for (std::size_t i = 0; i < shown.text.size(); ++i) {
            if ((static_cast<unsigned char>(shown.text[i]) & 0xC0) == 0x80) continue;  // one per code point
            ++total;
            if (shown.text[i] == '\n') {
                ++lines;
                inLine = 0;
            } else {
                longest = std::max(longest, ++inLine);
            }
        }
        EXPECT_LE(lines, maxShownLines);
        EXPECT_LE(longest, maxShownLineCharacters + 1);  // the "…" that ends a cut line
        // The total also counts newlines and each added "…", hence the allowance of one character
        // per permitted line.
        EXPECT_LE(total, maxShownCharacters + maxShownLines);
    }
}

TEST(AnswerTextTest, ACutAnswerEndsWithTheNoteAndHasNoClosingLine) {
    // The 3000-letter line alone forces the cut, and the last line opens with 记住, which would
    // otherwise make it a closing line. Five lines plus the note give the six expected below.
    const std::string answer = "第一行\n第二行\n第三行\n" + std::string(3000, 'x') + "\n记住这一点";
    const auto shown = AnswerText::shownPart(answer);
    ASSERT_TRUE(shown.cut);
    const auto lines = AnswerText::render(shown.text, shown.cut);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3].plainText(), std::string(AnswerText::maxShownLineCharacters, 'x') + "…");
    EXPECT_EQ(lines[4].plainText(), "记住这一点");
    for (const auto& l : lines) EXPECT_FALSE(l.closing);
    EXPECT_EQ(lines.back().plainText(), AnswerText::cutNote);
}

}  // namespace
}  // namespace quillon::feedback
