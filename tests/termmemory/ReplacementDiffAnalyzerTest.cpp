// The replacement analyser: skip reasons, the four strategies, plausibility and a randomised sweep.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/Text.h"
#include "termmemory/ReplacementDiffAnalyzer.h"

namespace quillon {
namespace {

namespace RDA = ReplacementDiffAnalyzer;
using R = ReplacementSkipReason;

// The unit may be more than one character, so lengths in the tables count units; zero or negative
// times gives an empty string.
std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// Flattens a result into one string so that a table row needs a single comparison and a failure
// prints what really came out. The candidate is looked at first, so a result holding both a
// candidate and a reason would show as the candidate; the random sweep checks separately that
// exactly one is set.
std::string describe(const ReplacementAnalysis& a) {
    if (a.candidate) return a.candidate->wrong + " -> " + a.candidate->correct;
    if (a.skippedReason) return std::string(rawValue(*a.skippedReason));
    return "<nothing>";
}

// One row that must end in a refusal. It has no people or project sets because the loop passes
// those as empty, leaving the known set as the one source of terms a row can vary.
struct SkipCase {
    const char* why;
    // The three texts follow one field through time: what was delivered, what the field held after
    // delivery, and what it held when read again. A baseline longer than the delivered text means
    // the field had other content too.
    std::string delivered;
    std::string baseline;
    std::string observed;
    RDA::TermSet known;
    R expected;
};

// Several rows come in pairs on either side of a limit, so a moved threshold fails one of them.
// Ten characters cut to 5 is changeTooLarge, while cut to 6 it passes the size gate and is then
// refused as pureDeletion.
TEST(ReplacementDiffAnalyzerTest, SkipReasons) {
    // Ten different characters, so that a cut leaves a plain prefix with no repeated character
    // that could be aligned in two ways.
    const std::string ten = "甲乙丙丁戊己庚辛壬癸";
    // 164 characters, of which the shared two at each end drop out, leaving a middle of 160. The
    // 161 row differs in total length by just 1, so it is the size of the middle that refuses it
    // and not the length drift tested with 81.
    const std::string longOld = "开头" + repeated("旧", 160) + "结尾";
    // clang-format off
    const SkipCase cases[] = {
        {"identical values", "今天开会", "今天开会", "今天开会", {}, R::noChange},
        {"invisible scalars are no change", "今天开会", "今天\u200B开会\uFEFF", "今天开会\uFFFC", {}, R::noChange},
        {"canonically equal (decomposed vs composed)", "caf\u00E9吧", "cafe\u0301吧", "caf\u00E9吧", {}, R::noChange},
        {"observed value cleared", "今天开会", "今天开会", " \u200B ", {}, R::noChange},
        {"3 characters down to 1", "你好吗", "你好吗", "你", {}, R::changeTooLarge},
        {"10 characters down to 5", ten, ten, "甲乙丙丁戊", {}, R::changeTooLarge},
        {"10 characters down to 6 passes the gate", ten, ten, "甲乙丙丁戊己", {}, R::pureDeletion},
        {"lengths drift by 81", "今天开会", "今天开会", "今天开会" + repeated("啊", 81), {}, R::changeTooLarge},
        {"a middle of 161 characters", longOld, longOld, "开头" + repeated("新", 161) + "结尾", {}, R::changeTooLarge},
        {"a middle of 160 characters is aligned", longOld, longOld, "开头" + repeated("新", 160) + "结尾", {}, R::noEligibleCandidate},
        {"a full stop added", "今天开会", "今天开会", "今天开会。", {}, R::formattingOnly},
        {"a space added", "今天开会", "今天开会", "今天 开会", {}, R::formattingOnly},
        {"a word appended", "今天开会", "今天开会", "今天开会讨论预算", {}, R::pureInsertion},
        {"a word deleted", "今天下午开会", "今天下午开会", "今天开会", {}, R::pureDeletion},
        {"one word replaced, another deleted", "今天下午在兰湾塔开会", "今天下午在兰湾塔开会", "今天在澜湾塔开会", {"澜湾塔"}, R::mixedNonReplacement},
        {"ties prefer deletion: ab -> ba", "ab", "ab", "ba", {}, R::mixedNonReplacement},
        {"delivered text pasted twice", "兰湾塔", "兰湾塔兰湾塔", "澜湾塔兰湾塔", {"澜湾塔"}, R::unverifiedInsertedRange},
        {"delivered text no longer in the baseline", "兰湾塔", "别的内容", "别的问题", {}, R::unverifiedInsertedRange},
        {"blank delivered text", "  ", "在兰湾塔", "在澜湾塔", {"澜湾塔"}, R::unverifiedInsertedRange},
        {"edit before the delivered range", "今天开会", "昨天兰湾塔很好。今天开会", "昨天澜湾塔很好。今天开会", {"澜湾塔"}, R::noEligibleCandidate},
        {"two words corrected to two known terms", "我们在兰湾塔和里奥集团开会", "我们在兰湾塔和里奥集团开会", "我们在澜湾塔和利奥集团开会", {"澜湾塔", "利奥集团"}, R::multipleEligibleCandidates},
        {"a skin-tone modifier replaces the emoji character, not a scalar insertion", "请联系张伟👍", "请联系张伟👍", "请联系张伟👍🏽", {}, R::noEligibleCandidate},
        {"person name at the very end: the window would pass the text's end", "请联系王", "请联系王", "请联系汪", {}, R::noEligibleCandidate},
        {"project name at the very end", "项目叫星", "项目叫星", "项目叫行", {}, R::noEligibleCandidate},
        {"unknown misspelt product", "打开macbok", "打开macbok", "打开MacBook", {}, R::noEligibleCandidate},
        {"a known term holding a Chinese numeral is no learnable correct form", "请用通一千问写周报", "请用通一千问写周报", "请用通义千问写周报", {"通义千问"}, R::noEligibleCandidate},
        {"an unknown word after 请 runs on past a name's end", "请用鲸鱼云写周报", "请用鲸鱼云写周报", "请用京宇云写周报", {}, R::noEligibleCandidate},
        {"two-character Chinese correction far apart in pinyin", "新项目名为星河，下周上线", "新项目名为星河，下周上线", "新项目名为月亮，下周上线", {}, R::noEligibleCandidate},
    };
    // clang-format on
    for (const auto& c : cases) {
        // People and projects stay empty, so a row that names a term in its known set shows that
        // even a known term does not rescue that edit.
        const auto a = RDA::analyze(c.delivered, c.baseline, c.observed, c.known, {}, {});
        // The expected reason is compared as text, so if a candidate slips through, the failure
        // shows its wrong and correct forms.
        EXPECT_EQ(describe(a), rawValue(c.expected)) << c.why;
    }
}

// One row that must yield a pair. The three term sets are separate because they are separate
// arguments of analyze; the same 澜湾塔 correction is tried through each of them in turn.
struct CandidateCase {
    const char* why;
    std::string delivered;
    std::string baseline;
    std::string observed;
    RDA::TermSet known;
    RDA::TermSet people;
    RDA::TermSet projects;
    std::string wrong;
    std::string correct;
};

// Rows with three empty sets must succeed on other evidence: an equal ASCII fold (macbook,
// MacBook), a term that needs no listing (GitHub), or the words around a name, as in 请联系张伟. Adding
// a term to such a row would let it pass without testing that path.
TEST(ReplacementDiffAnalyzerTest, Candidates) {
    // clang-format off
    const CandidateCase cases[] = {
        {"known CJK term", "我们在兰湾塔开会", "我们在兰湾塔开会", "我们在澜湾塔开会", {"澜湾塔"}, {}, {}, "兰湾塔", "澜湾塔"},
        {"a person name counts as a known term", "我们在兰湾塔开会", "我们在兰湾塔开会", "我们在澜湾塔开会", {}, {"澜湾塔"}, {}, "兰湾塔", "澜湾塔"},
        {"blank baseline falls back to the delivered text", "我们在兰湾塔开会", " \u200B\n", "我们在澜湾塔开会", {}, {}, {"澜湾塔"}, "兰湾塔", "澜湾塔"},
        {"delivered text inside a longer field", "在兰湾塔开会", "前面的句子。在兰湾塔开会", "前面的句子。在澜湾塔开会", {"澜湾塔"}, {}, {}, "兰湾塔", "澜湾塔"},
        {"same ASCII fold, mixed case", "打开macbook", "打开macbook", "打开MacBook", {}, {}, {}, "macbook", "MacBook"},
        {"misspelt product once it is known", "打开macbok", "打开macbok", "打开MacBook", {"MacBook"}, {}, {}, "macbok", "MacBook"},
        {"protected terms are known", "推到gitlab上", "推到gitlab上", "推到GitHub上", {}, {}, {}, "gitlab", "GitHub"},
        {"whole middle taken as a known Latin term", "用 git hub 提交", "用 git hub 提交", "用 GitHub 提交", {}, {}, {}, "git hub", "GitHub"},
        {"person after a context word, one character differs", "请联系张伟", "请联系张伟", "请联系张威", {}, {}, {}, "张伟", "张威"},
        {"person after a lead phrase, stopped by a trail phrase", "明天问李明确认一下", "明天问李明确认一下", "明天问黎明确认一下", {}, {}, {}, "李明", "黎明"},
        {"person followed by an emoji", "请联系张伟👍🏽", "请联系张伟👍🏽", "请联系张威👍🏽", {}, {}, {}, "张伟", "张威"},
        {"known term, two characters differ but sound the same", "请用鲸鱼云写周报", "请用鲸鱼云写周报", "请用京宇云写周报", {"京宇云"}, {}, {}, "鲸鱼云", "京宇云"},
        {"project name, two characters differ but sound the same", "新项目名为星河，下周上线", "新项目名为星河，下周上线", "新项目名为幸和，下周上线", {}, {}, {}, "星河", "幸和"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const auto a = RDA::analyze(c.delivered, c.baseline, c.observed, c.known, c.people, c.projects);
        // Builds the expected text in the exact format of describe, so the two must change
        // together. A refusal shows up here as its reason.
        EXPECT_EQ(describe(a), c.wrong + " -> " + c.correct) << c.why;
    }
}

// Pins the order of operations and not just their number, since the skip reasons depend on how
// deletions and insertions lie next to each other.
TEST(ReplacementDiffAnalyzerTest, AlignmentPrefersDeletionOnTies) {
    using K = RDA::EditOperation::Kind;
    // Turning ab into ba costs two edits either way: delete a, keep b, insert a, or insert b, keep
    // a, delete b. The tie goes to the deletion. The kept b separates the two edits, which is why
    // the same pair is mixedNonReplacement in SkipReasons.
    const std::vector<RDA::EditOperation> expected{{K::deletion, "a"}, {K::equal, "b"}, {K::insertion, "a"}};
    EXPECT_EQ(RDA::align({"a", "b"}, {"b", "a"}), expected);
    // Grapheme clusters are aligned whole.
    const std::vector<RDA::EditOperation> emoji{{K::equal, "x"}, {K::deletion, "👍"}, {K::insertion, "👍🏽"}};
    // Aligned by scalars, the thumb would be equal and the skin tone a bare insertion. As whole
    // characters it is a deletion followed by an insertion, which has the shape of a replacement.
    EXPECT_EQ(RDA::align({"x", "👍"}, {"x", "👍🏽"}), emoji);
}

// Calls the plausibility check directly, without alignment or context, so a failure here points at
// the check itself. The sweep relies on the same function to judge the candidates it finds.
TEST(ReplacementDiffAnalyzerTest, Plausibility) {
    struct Case {
        const char* wrong;
        const char* correct;
        // With false, the ASCII folds have to match, which no pair of Chinese names here can do.
        // With true, longer Latin forms, a differing character and like-sounding Chinese forms
        // come into play.
        bool loose;
        bool expected;
    };
    // Twice the three letters of Abc would be 6, yet 12 letters pass and 13 fail, so short terms
    // have a limit of their own. For Chinese pairs, a single differing character passes without a
    // look at the sound, whereas two need similar pinyin, and three fail even so.
    const Case cases[] = {
        {"macbook", "MacBook", false, true},    // same ASCII fold
        {"macbok", "MacBook", false, false},    // strict: the fold must match
        {"macbok", "MacBook", true, true},      // loose: at most twice as long
        {"abcdefghijkl", "Abc", true, true},    // short Latin term: up to 12 characters
        {"abcdefghijklm", "Abc", true, false},  // 13 is too many
        {"张伟", "张威", true, true},           // one differing character
        {"张伟", "张威", false, false},         // Chinese needs loose
        {"星河", "幸和", true, true},           // two differences, same toneless pinyin
        {"星河", "月亮", true, false},          // two differences, far apart
        {"天安门", "天暗们", true, true},       // two differences, same toneless pinyin
        {"北京大学", "南京小学", true, false},  // beijingdaxue / nanjingxiaoxue: 3 apart
        {"一个词", "三个字", true, false},      // numerals are not learnable
        {"澜湾塔", "兰湾", true, false},        // lengths differ
        {"星河计划", "幸和计化", true, false},  // three differences
        {"灰度放案", "灰度方案", true, false},  // phrase stop list
        {"「张伟」", "张威", true, false},      // corner brackets are no Chinese characters
        {"（张伟）", "张威。", true, true},     // edge punctuation is trimmed first
    };
    // The rows have no description, so the message prints the pair and the mode; the mode matters
    // because 张伟 and 张威 appear with both.
    for (const auto& c : cases)
        EXPECT_EQ(RDA::isPlausibleReplacement(c.wrong, c.correct, c.loose), c.expected)
            << c.wrong << " -> " << c.correct << " loose=" << c.loose;
}

// Tests the building blocks on their own, so that a failure in the tables above can be traced to
// folding, pinyin keys, distance or clean-up.
TEST(ReplacementDiffAnalyzerTest, SimilarityHelpers) {
    // Spaces, hyphens, full-width punctuation and Chinese characters all drop out, which is how
    // git hub and GitHub come to share one fold.
    EXPECT_EQ(RDA::asciiFolded("Mac Book-Pro 2，好"), "macbookpro2");
    // Lower-casing has to come before non-ASCII characters are dropped; in the other order the
    // sign would be lost and the result empty.
    EXPECT_EQ(RDA::asciiFolded("\u212A"), "k");  // the Kelvin sign lower-cases to an ASCII letter
    // Syllables are joined without tone or separator. 幸和 has the key xinghe as well, so the two
    // names are at distance 0 although both characters differ.
    EXPECT_EQ(RDA::phoneticKey("星河"), "xinghe");
    EXPECT_EQ(RDA::phoneticKey("Ångström"), "angstrom");
    // Two substitutions, k to s and e to i, and one added g.
    EXPECT_EQ(RDA::levenshteinDistance("kitten", "sitting"), 3u);
    EXPECT_EQ(RDA::levenshteinDistance("a👍🏽", "a👍"), 1u);  // one character, two scalars
    EXPECT_EQ(RDA::normalize("\u200B  今天\uFEFF开会 \uFFFC\n"), "今天开会");
}

// ---------------------------------------------------------------- randomised sweep

// Characters that exercise every branch: surnames and context words, name particles, known
// terms, Latin letters of both cases, digits, punctuation, spaces, invisible scalars, line
// breaks, emoji with modifiers and combining marks.
const std::vector<std::string>& sweepAlphabet() {
    // Built on first use and then shared, so the returned reference stays valid. Entries are
    // picked by index, so adding or reordering them changes the texts that a given seed produces.
    static const std::vector<std::string> alphabet = [] {
        std::vector<std::string> a;
        for (const auto& ch :
             text::characters("请联系张王汪伟威明黎李问找让由项目叫名为星河幸和的了是确认一下上线兰澜湾塔开会"
                              "今天我们在和里奥利集团三"))
            a.push_back(ch);
        // A line break pair, an emoji with its modifier and an accented e are one entry each, so
        // the random edits move or remove them whole.
        for (const char* s : {"a",  "A",      "b",      "B",  "g",    "G", "i",        "t",       "h", "H",  "u",
                              "k",  "M",      "c",      "1",  "7",    " ", " ",        "-",       ".", "，", "。",
                              "\"", "\u200B", "\uFEFF", "\n", "\r\n", "👍", "👍🏽", "e\u0301", "@"})
            a.push_back(s);
        return a;
    }();
    return alphabet;
}

// Every random choice draws from the one generator, so the order of calls fixes the data. An extra
// draw anywhere alters all that follows, including which outcomes the sweep reaches.
class Sweep {
public:
    explicit Sweep(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1. n must be at least 1, as 0 would wrap to the largest std::size_t; callers
    // add 1 to a size or check for empty first. The standard leaves the distribution's algorithm
    // open, so another standard library may draw other values from the same seed.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // The length is drawn too, from 0 to maxLength inclusive, so even a call with 200 can return a
    // short or empty text.
    std::vector<std::string> text(std::size_t maxLength) {
        std::vector<std::string> t(below(maxLength + 1));
        for (auto& ch : t) ch = sweepAlphabet()[below(sweepAlphabet().size())];
        return t;
    }

    // One to three random replacements, insertions or deletions.
    std::vector<std::string> edited(std::vector<std::string> t) {
        const std::size_t edits = 1 + below(3);
        for (std::size_t k = 0; k < edits; ++k) {
            // The position may equal the size, which makes the edit an append and also keeps the
            // argument of below at 1 or more for an empty text.
            const std::size_t at = below(t.size() + 1);
            // Removes up to 4 characters, held to what is left after the position so that the
            // erase stays in range.
            const std::size_t cut = std::min(t.size() - at, below(5));
            // Half the draws insert nothing and the rest up to 4 characters. With a cut of 0 and
            // an empty insert the edit changes nothing, so unchanged texts also occur.
            const auto insert = text(below(2) ? 4 : 0);
            t.erase(t.begin() + static_cast<std::ptrdiff_t>(at), t.begin() + static_cast<std::ptrdiff_t>(at + cut));
            t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
        }
        return t;
    }

    static std::string join(const std::vector<std::string>& t) {
        std::string s;
        for (const auto& ch : t) s += ch;
        return s;
    }

    // Known terms: pieces of the edited text (so the strategies fire) and a fixed product name.
    RDA::TermSet known(const std::vector<std::string>& observed) {
        RDA::TermSet terms;
        if (below(4) == 0) terms.insert("GitHub");
        const std::size_t count = below(4);
        // The check for empty comes before the draw in the body, since below must not be given 0.
        for (std::size_t k = 0; k < count && !observed.empty(); ++k) {
            const std::size_t at = below(observed.size());
            // Asks for 2 to 5 characters but is cut off at the end of the text, so a piece taken
            // at the last position has just one.
            const std::size_t len = std::min(observed.size() - at, 2 + below(4));
            terms.insert(join({observed.begin() + static_cast<std::ptrdiff_t>(at),
                               observed.begin() + static_cast<std::ptrdiff_t>(at + len)}));
        }
        return terms;
    }

private:
    std::mt19937 rng_;
};

TEST(ReplacementDiffAnalyzerTest, RandomEditsGiveOneVerdictEach) {
    Sweep sweep(20261214);
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 100000; ++round) {
        // Mostly short fields; now and then one long enough to hit the size gates.
        const auto delivered = sweep.text(sweep.below(50) == 0 ? 200 : 16);
        std::vector<std::string> baseline = delivered;
        // Each of the three special cases comes up once in six rounds; the other half keep the
        // baseline equal to the delivered text.
        switch (sweep.below(6)) {
            case 0: baseline.clear(); break;  // unreadable after delivery
            case 1: baseline.insert(baseline.begin(), delivered.begin(), delivered.end()); break;  // pasted twice
            case 2: {
                const auto before = sweep.text(8);
                baseline.insert(baseline.begin(), before.begin(), before.end());
                break;
            }
            default: break;
        }
        // An empty baseline makes analyze fall back to the delivered text, so that is what gets
        // edited here; editing the empty baseline could only insert.
        const auto observed = sweep.edited(baseline.empty() ? delivered : baseline);
        const auto known = sweep.known(observed);
        const RDA::TermSet people = sweep.below(3) == 0 ? sweep.known(observed) : RDA::TermSet{};

        const auto a =
            RDA::analyze(Sweep::join(delivered), Sweep::join(baseline), Sweep::join(observed), known, people, {});
        // Comparing the two flags for inequality means exactly one is set. It must be a fatal
        // check: the count at the end of the round reads the reason whenever there is no
        // candidate.
        ASSERT_NE(a.candidate.has_value(), a.skippedReason.has_value()) << "round " << round;
        if (a.candidate) {
            ASSERT_TRUE(RDA::isLearnableTerm(a.candidate->wrong, a.candidate->correct)) << describe(a);
            // Uses the loose mode because a candidate may come from a strategy that allows more
            // than an equal ASCII fold.
            ASSERT_TRUE(RDA::isPlausibleReplacement(a.candidate->wrong, a.candidate->correct, true)) << describe(a);
            // The correct form is always read from the observed value (invisible scalars removed).
            ASSERT_NE(text::nfc(RDA::normalize(Sweep::join(observed)))
                          .find(text::nfc(RDA::trimmedAtEdges(a.candidate->correct))),
                      std::string::npos)
                << describe(a);
        }
        ++outcomes[a.candidate ? "candidate" : std::string(rawValue(*a.skippedReason))];
    }
    std::string summary;
    for (const auto& [outcome, count] : outcomes) summary += outcome + "=" + std::to_string(count) + " ";
    // The sweep only proves something when it reaches the candidates and most refusals.
    EXPECT_GT(outcomes["candidate"], 0) << summary;
    // The candidate entry counts as one of the nine, so at least eight different reasons must turn
    // up; the SkipReasons table uses nine.
    EXPECT_GE(outcomes.size(), 9u) << summary;
    // Stores the counts in the test report, so a drift in the mix can be seen even while the test
    // passes.
    RecordProperty("outcomes", summary);
    std::cout << "[ sweep    ] " << summary << "\n";
}

}  // namespace
}  // namespace quillon
