// Case folding, searches that ignore case and diacritics with the way back to the original,
// the tail of a text and regular-expression groups and ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Text.h"

namespace quillon::text {
namespace {

TEST(TextSearch, FoldCaseKeepsDiacritics) {
    EXPECT_EQ(foldCase("Straße ÉTÉ"), "strasse été");
    EXPECT_TRUE(containsIgnoringCase("写 PROMPT", "prompt"));
    EXPECT_TRUE(containsIgnoringCase("CAFE\u0301", "café"));  // canonically equivalent
    EXPECT_FALSE(containsIgnoringCase("cafe", "café"));
    EXPECT_TRUE(containsIgnoringCase("abc", ""));
}

TEST(TextSearch, SuffixCharacters) {
    EXPECT_EQ(suffixCharacters("好的e\u0301", 1), "e\u0301");
    EXPECT_EQ(suffixCharacters("好的\U0001F468\u200D\U0001F469", 1), "\U0001F468\u200D\U0001F469");
    EXPECT_EQ(suffixCharacters("好的", 2), "好的");
    EXPECT_EQ(suffixCharacters("好的", 5), "好的");
    EXPECT_EQ(suffixCharacters("好的", 0), "");
    EXPECT_EQ(suffixCharacters("", 1), "");
}

TEST(TextSearch, FoldedTextMapsMatchesToWholeCharacters) {
    const FoldedText t("Ärger, STRASSE und Straße。不要");
    EXPECT_EQ(t.folded(), "arger, strasse und strasse。不要");
    struct Case {
        std::string needle;
        std::vector<std::string> found;
    } cases[] = {
        {"arger", {"Ärger"}},
        {"strasse", {"STRASSE", "Straße"}},
        {"ss", {"SS", "ß"}},          // "ß" folds to "ss"...
        {"s", {"S", "S", "S", "S"}},  // ...but is one character: never half of it
        {"不要", {"不要"}},
        {"e。", {"e。"}},
        {"", {}},
        {"xyz", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const auto& o : t.occurrences(c.needle)) found.push_back(t.original().substr(o.begin, o.end - o.begin));
        EXPECT_EQ(found, c.found) << c.needle;
    }
    const auto last = t.firstOccurrence("不要");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->endCharacter, t.characterCount());
    EXPECT_EQ(t.character(last->firstCharacter), "不");
}

TEST(TextSearch, FoldedTextOfCombiningSequences) {
    const FoldedText t("e\u0301te\u0301 x");
    EXPECT_EQ(t.characterCount(), 5u);
    EXPECT_EQ(t.folded(), "ete x");
    const auto o = t.firstOccurrence("ete");
    ASSERT_TRUE(o);
    EXPECT_EQ(t.original().substr(o->begin, o->end - o->begin), "e\u0301te\u0301");
}

TEST(TextSearch, RegexGroupsAndRanges) {
    const Regex r("(\\d+)-(x)?(\\d+)");
    EXPECT_EQ(r.firstMatchGroups("a12-34b"), (std::vector<std::string>{"12-34", "12", "", "34"}));
    EXPECT_EQ(r.firstMatchGroups("none"), std::nullopt);

    // Look-around sees past the range; matches report whole-text offsets.
    const Regex digits("(?<![a-z0-9])\\d+");
    const auto m = digits.matchesWithin("😀a12 34", {{3, 5}, {6, 8}});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "34");
    EXPECT_EQ(m[0].location, 6u);
    EXPECT_TRUE(digits.matchesWithin("12", {{0, 9}}).empty());  // a range past the end is skipped
}

}  // namespace
}  // namespace quillon::text
