#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/Text.h"

namespace quillon::text {
namespace {

// The family emoji: man, woman, girl, boy joined by ZERO WIDTH JOINER.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";

TEST(TextCharacters, CountsGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {kFamily, 1},
        {"\U0001F1E8\U0001F1F3", 1},  // a flag is two regional indicators
        {"e\u0301", 1},               // base letter with a combining accent
        {"\U0001F44D\U0001F3FD", 1},  // emoji with a skin-tone modifier
        {"\r\n", 1},                  // CR LF is one character
        {"a" + kFamily + "b", 3},
        {"银河系", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
}

TEST(TextCharacters, SplitsAndCutsWithoutBreakingClusters) {
    const std::string text = "a" + kFamily + "e\u0301z";
    EXPECT_EQ(characters(text), (std::vector<std::string>{"a", kFamily, "e\u0301", "z"}));
    EXPECT_EQ(prefixCharacters(text, 0), "");
    EXPECT_EQ(prefixCharacters(text, 2), "a" + kFamily);
    EXPECT_EQ(prefixCharacters(text, 3), "a" + kFamily + "e\u0301");
    EXPECT_EQ(prefixCharacters(text, 99), text);
}

TEST(TextCanonical, EquivalentFormsAreEqual) {
    EXPECT_TRUE(canonicallyEqual("\u00E9", "e\u0301"));
    EXPECT_TRUE(canonicallyEqual("Caf\u00E9", "Cafe\u0301"));
    EXPECT_TRUE(canonicallyEqual("\u212B", "\u00C5"));  // ANGSTROM SIGN is a canonical singleton
    EXPECT_FALSE(canonicallyEqual("\u00E9", "e"));
    EXPECT_FALSE(canonicallyEqual("\uFB01", "fi"));  // a compatibility ligature is not canonically equal
    EXPECT_EQ(nfc("e\u0301"), "\u00E9");
    EXPECT_EQ(compareCanonical("\u00E9", "e\u0301"), 0);
}

TEST(TextCanonical, OrdersByScalarValuesOfNfcForms) {
    struct Case {
        std::string a, b;
        int expected;
    };
    const Case cases[] = {
        {"a", "b", -1},
        {"", "a", -1},
        {"ab", "a", 1},
        {"B", "a", -1},               // no case folding: 'B' < 'a'
        {"\U0001F600", "\uFF01", 1},  // U+1F600 sorts after U+FF01 (UTF-16 units would say otherwise)
        {"\U00020000", "\uFFFD", 1},
        {"\uE000", "\U00010000", -1},
        {"e\u0301", "f", 1},  // NFC form U+00E9 sorts after 'f'
        {"\u00E9", "e\u0301", 0},
        {"\u00FF", "\u0100", -1},  // two-byte UTF-8 boundary
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareCanonical(c.a, c.b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareCanonical(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
        EXPECT_EQ(canonicalLess(c.a, c.b), c.expected < 0);
    }
}

// Runs of non-starters as the stream-safe format counts them: in NFKD, so what a character
// decomposes into counts, and any starter ends a run.
TEST(TextCanonical, LongestNonStarterRunCountsTheMarksOfNfkd) {
    struct Case {
        std::string text;
        std::size_t run;
    };
    const Case cases[] = {
        {"", 0},
        {"plain 银河系", 0},
        {"e\u0301\u0316", 2},
        {"\u00E9\u0316", 2},              // é is e and a mark
        {"\u0344\u0301", 3},              // one character that is two marks
        {"\u00A8\u0301", 2},              // a compatibility decomposition: space, then a mark
        {"a\u0301\u0301b\u0301", 2},      // a letter ends a run
        {"\u1100\u1161\uAC00\u0301", 1},  // Hangul jamo and syllables are starters
        {"\uFF9E\u3099", 2},              // the halfwidth voiced mark is the combining one
    };
    for (const auto& c : cases) EXPECT_EQ(longestNonStarterRun(c.text), c.run) << c.text;
}

TEST(TextTrim, RemovesWhiteSpaceAndLineBreaksAtBothEnds) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"\u3000\u94F6\u6CB3\u3000", "\u94F6\u6CB3"},  // ideographic space
        {"\u00A0word\u00A0", "word"},                  // no-break space
        {"\r\nline\r\n", "line"},
        {"\u2028x\u2029", "x"},  // line and paragraph separators
        {"\t\v\f\u0085y ", "y"},
        {" a b ", "a b"},                    // inner spaces stay
        {"\u200Bz\u200B", "\u200Bz\u200B"},  // zero-width space is not White_Space
        {" \u00E9 ", "\u00E9"},
        {" \n\u3000 ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
    EXPECT_TRUE(isBlank("\u3000\r\n\u00A0"));
    EXPECT_FALSE(isBlank(" . "));
}

TEST(TextUtf16, RangesCountUtf16UnitsAndRefuseSplitPairs) {
    const std::string text = "ab\U0001F600cd";  // a b D83D DE00 c d
    EXPECT_EQ(utf16Length(text), 6u);
    EXPECT_EQ(replaceUtf16Range(text, 4, 1, "X"), "ab\U0001F600Xd");
    EXPECT_EQ(replaceUtf16Range(text, 2, 2, ""), "abcd");
    EXPECT_EQ(replaceUtf16Range(text, 6, 0, "!"), text + "!");
    EXPECT_EQ(substringUtf16(text, 2, 2), "\U0001F600");
    EXPECT_EQ(substringUtf16(text, 4, 2), "cd");

    struct Bad {
        std::size_t location, length;
    };
    const Bad bad[] = {
        {3, 1},         // starts inside the pair
        {2, 1},         // ends inside the pair
        {3, 0},         // empty range inside the pair
        {7, 0},         // past the end
        {5, 2},         // runs past the end
        {1, SIZE_MAX},  // would overflow location + length
    };
    for (const auto& b : bad) {
        EXPECT_EQ(replaceUtf16Range(text, b.location, b.length, "X"), std::nullopt) << b.location << "+" << b.length;
        EXPECT_EQ(substringUtf16(text, b.location, b.length), std::nullopt) << b.location << "+" << b.length;
    }
}

TEST(TextUtf16, IllFormedUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(toUtf16("a\xFF"
                      "b"),
              u"a\uFFFDb");
    EXPECT_EQ(toUtf8(u"\U0001F600"), "\U0001F600");
    EXPECT_EQ(toUtf8(std::u16string(u"x") + char16_t(0xD800)),
              "x\uFFFD");  // lone surrogate
}

TEST(TextCase, IsLocaleIndependent) {
    EXPECT_EQ(lowercased("ISTANBUL \u00C9"), "istanbul \u00E9");
    EXPECT_EQ(uppercased("stra\u00DFe"), "STRASSE");
    EXPECT_EQ(foldCaseAndDiacritics("\u00C9COLE Stra\u00DFe"), "ecole strasse");
}

TEST(TextSearch, IgnoresCaseAndDiacritics) {
    struct Case {
        std::string haystack, needle;
        bool expected;
    };
    const Case cases[] = {
        {"Caf\u00E9", "cafe", true},
        {"\u00C9COLE", "ecol", true},
        {"cafe", "CAF\u00C9", true},
        {"Cafe\u0301 au lait", "caf\u00E9 AU", true},  // decomposed haystack, composed needle
        {"Stra\u00DFe", "STRASSE", true},
        {"\u94F6\u6CB3\u7CFB", "\u6CB3", true},
        {"abc", "", true},
        {"", "", true},
        {"", "a", false},
        {"cafe", "cafes", false},
        {"abc", "abd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsIgnoringCaseAndDiacritics(c.haystack, c.needle), c.expected)
            << c.haystack << " / " << c.needle;
    }
}

TEST(TextLatinKey, TransliteratesAndDropsTonesAndNonLetters) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"\u94F6\u6CB3", "yinhe"},  // 银河: "yín hé" without tones and the space
        {"Zo\u00EB", "zoe"},
        {"AI-123", "ai"},
        {"\u5317\u4EAC Beijing", "beijingbeijing"},
        {"\u041C\u043E\u0441\u043A\u0432\u0430", "moskva"},  // Cyrillic
        {"123 \U0001F600", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tonelessLatinKey(c.input), c.expected) << c.input;
}

TEST(TextRegex, InvalidPatternMatchesNothing) {
    const Regex bad("(unclosed");
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.search("(unclosed"));
    EXPECT_FALSE(bad.fullMatch("(unclosed"));
    EXPECT_TRUE(bad.matches("(unclosed").empty());
    EXPECT_EQ(bad.replaceAll("(unclosed", "x"), "(unclosed");
}

TEST(TextRegex, MatchLocationsAreUtf16Offsets) {
    const Regex digits("\\d+");
    ASSERT_TRUE(digits.isValid());
    const auto found = digits.matches(
        "\U0001F600"
        "12 \u00E9 345");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].location, 2u);  // the emoji takes two UTF-16 units
    EXPECT_EQ(found[0].length, 2u);
    EXPECT_EQ(found[0].text, "12");
    EXPECT_EQ(found[1].location, 7u);
    EXPECT_EQ(found[1].length, 3u);
    EXPECT_EQ(found[1].text, "345");

    const Regex emoji("\\x{1F600}");
    const auto e = emoji.matches("a\U0001F600");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].location, 1u);
    EXPECT_EQ(e[0].length, 2u);
    EXPECT_EQ(e[0].text, "\U0001F600");
}

TEST(TextRegex, SearchFullMatchReplaceAndCase) {
    Regex word("caf\u00E9", true);
    EXPECT_TRUE(word.search("Le CAF\u00C9 noir"));
    EXPECT_FALSE(word.fullMatch("Le CAF\u00C9 noir"));
    EXPECT_TRUE(word.fullMatch("Caf\u00C9"));
    EXPECT_FALSE(Regex("caf\u00E9").search("CAF\u00C9"));

    const Regex pair("(\\w+)=(\\w+)");
    EXPECT_EQ(pair.replaceAll("a=1, \u94F6=\u6CB3", "$2:$1"), "1:a, \u6CB3:\u94F6");
    EXPECT_EQ(pair.replaceAll("a=1", "$9"),
              "a=1");  // missing group: text unchanged

    const Regex moved = std::move(word);
    EXPECT_TRUE(moved.search("caf\u00E9"));
}

TEST(TextRegex, OnePatternServesEightThreadsAtOnce) {
    const Regex digits("\\d+");
    const std::string text = "\U0001F600 1 22 333 \u94F6\u6CB3 4444";
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const auto m = digits.matches(text);
                if (m.size() != 4 || m[0].location != 3 || m[3].text != "4444" || !digits.search(text) ||
                    digits.replaceAll(text, "#") != "\U0001F600 # # # \u94F6\u6CB3 #") {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(TextLatinKey, ServesSeveralThreadsAtOnce) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (tonelessLatinKey("\u94F6\u6CB3") != "yinhe" || characterCount(kFamily + "x") != 2) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace quillon::text
