// The recogniser's hotwords and the T1 corrections cut from a snapshot.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/Text.h"
#include "termmemory/MemorySnapshotCompiler.h"
#include "termmemory/TermMemoryProjections.h"

namespace quillon {
namespace {

// Without a scope the item is global, which the projection counts as one of the user's personal
// terms.
ASRBoostItem item(std::string canonical, std::vector<std::string> aliases = {},
                  TermMemoryScope scope = {TermMemoryScopeKind::global, {}}) {
    return ASRBoostItem{std::move(canonical), std::move(aliases), std::move(scope), TermMemoryKind::unclassified};
}

TermMemoryScope industry(std::string id) {
    return {TermMemoryScopeKind::industry, std::move(id)};
}

TEST(ASRHotwordProjectionTest, LimitIsClampedAndPacksAreAlwaysReturned) {
    MemorySnapshot s;
    s.version = "v";
    for (int i = 0; i < 150; ++i) s.asrBoostSet.push_back(item("词" + std::to_string(i)));
    // This item comes after 150 global ones, so no limit used here reaches it as a term. Its pack
    // must be reported all the same.
    s.asrBoostSet.push_back(item("行业", {}, industry("ai")));
    // A limit of 500 is cut to 100.
    EXPECT_EQ(s.asrHotwordProjection(500).terms.size(), 100u);
    EXPECT_EQ(s.asrHotwordProjection(3).personalTerms, (std::vector<std::string>{"词0", "词1", "词2"}));
    // A negative limit acts as zero: no terms, but the pack identifiers and the version are still
    // filled in.
    const auto none = s.asrHotwordProjection(-4);
    EXPECT_TRUE(none.terms.empty());
    EXPECT_TRUE(none.personalTerms.empty());
    EXPECT_EQ(none.enabledPackIDs, (std::vector<std::string>{"ai"}));
    EXPECT_EQ(none.snapshotVersion, "v");
}

TEST(ASRHotwordProjectionTest, CandidateRules) {
    MemorySnapshot s;
    s.asrBoostSet = {
        item("一"),                                        // one character
        item("新 词"),                                     // white space inside
        item("R&D"),                                       // punctuation inside
        item("二十个字二十个字二十个字二十个字二十个字"),  // exactly 20 characters
        item("  好词 ", {"别名", "二十一个字二十一个字二十一个字二十一个字二", "好词"}),
        item("别名"),
        item("e\u0301e\u0301"),  // two characters of two scalars each
    };
    // The first three items break a rule each and vanish. 好词 is trimmed, and its alias of the same
    // text adds nothing. Its 21-character alias is too long, while the 20-character term still
    // fits. 别名 occurs as an alias and as a term of its own, but comes out once.
    const auto p = s.asrHotwordProjection(100);
    EXPECT_EQ(p.terms,
              (std::vector<std::string>{"二十个字二十个字二十个字二十个字二十个字", "好词", "别名", "e\u0301e\u0301"}));
}

TEST(ASRHotwordProjectionTest, IndustryTermsAreNotPersonalAndPacksAreInferred) {
    MemorySnapshot s;
    s.asrBoostSet = {item("金融词", {}, industry("finance")), item("我的词", {"行业别名"}),
                     item("大模型", {"行业别名"}, industry(" ai")), item("智能体", {}, industry("ai")),
                     item("空包", {}, industry(" "))};
    const auto p = s.asrHotwordProjection(100);
    // Aliases follow after all the main terms: 行业别名 belongs to the second item but stands last.
    EXPECT_EQ(p.terms, (std::vector<std::string>{"金融词", "我的词", "大模型", "智能体", "空包", "行业别名"}));
    // 行业别名 hangs on both a global item and an industry item. The global one is enough to make it
    // personal.
    EXPECT_EQ(p.personalTerms, (std::vector<std::string>{"我的词", "行业别名"}));
    // Without a stored selection the packs are read off the industry scopes. " ai" and "ai" become
    // one after trimming, the blank identifier is dropped, and the result is sorted, so ai
    // precedes finance.
    EXPECT_EQ(p.enabledPackIDs, (std::vector<std::string>{"ai", "finance"}));

    // An empty selection is an answer, not a gap: it yields no packs, although the items still
    // carry industry scopes.
    s.selectedIndustryPackIDs = std::vector<std::string>{};
    EXPECT_TRUE(s.asrHotwordProjection(100).enabledPackIDs.empty());
    // A stored selection is passed on in its own order, neither sorted nor compared with the
    // items.
    s.selectedIndustryPackIDs = std::vector<std::string>{"legal", "ai"};
    EXPECT_EQ(s.asrHotwordProjection(100).enabledPackIDs, (std::vector<std::string>{"legal", "ai"}));
}

TEST(ASRHotwordProjectionTest, EmptySnapshot) {
    const auto p = MemorySnapshot::empty()->asrHotwordProjection(100);
    EXPECT_EQ(p, (ASRHotwordProjection{"memory-v2-empty", {}, {}, {}}));
}

// Each pair is a wrong form and its correction. The order of the pairs is the order in which they
// are applied.
T1CorrectionProjection projection(std::vector<std::pair<std::string, std::string>> pairs) {
    std::vector<CorrectionMapItem> items;
    for (auto& [w, c] : pairs) items.push_back({w, c, {}});
    return T1CorrectionProjection("v", std::move(items));
}

// The last field counts the mappings that replaced something, not the replacements. "ab ab" turns
// into "cd cd" and then "ce ce", which is four replacements by two mappings.
struct T1Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> mappings;
    const char* expected;
    std::size_t applied;
};

TEST(T1CorrectionTest, ContractTable) {
    // The first row shows why order matters: "abb" becomes "Xb" and then "XY". With b first it
    // would be "aYY", and "ab" would no longer occur.
    const std::vector<T1Case> cases = {
        {"abb", {{"ab", "X"}, {"b", "Y"}}, "XY", 2},
        {"ab ab", {{"ab", "cd"}, {"d", "e"}}, "ce ce", 2},  // a later mapping sees earlier output
        {"xyz", {{"d", "e"}, {"ab", "cd"}}, "xyz", 0},      // nothing occurs
        {"ab", {{"d", "e"}, {"ab", "cd"}}, "cd", 1},        // an earlier mapping never sees later output
        {"AB ab", {{"ab", "同"}}, "AB 同", 1},              // case-sensitive
        {"深度球索和身度求索", {{"深度球索", "深度求索"}, {"身度求索", "深度求索"}}, "深度求索和深度求索", 2},
        {"aaa", {{"aa", "b"}}, "ba", 1},  // non-overlapping, left to right
        {"x", {}, "x", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = applyT1Corrections(projection(c.mappings), c.text);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.appliedMappings, c.applied);
    }
}

TEST(T1CorrectionTest, CanonicallyEquivalentTextMatches) {
    // Decomposed text, precomposed wrong form.
    auto r = applyT1Corrections(projection({{"caf\u00e9", "咖啡"}}), "a cafe\u0301!");
    // The text is brought to the composed form before the search, so its e with a combining accent
    // meets the single é of the mapping.
    EXPECT_EQ(r.text, "a 咖啡!");
    EXPECT_EQ(r.appliedMappings, 1u);

    // With nothing to replace the text comes back exactly as given, not normalised.
    r = applyT1Corrections(projection({{"x", "y"}}), "cafe\u0301");
    // The comparison is by bytes, so it would notice if the two-scalar é had been composed on the
    // way.
    EXPECT_EQ(r.text, "cafe\u0301");
    EXPECT_EQ(r.appliedMappings, 0u);
}

TEST(T1CorrectionTest, MatchesOnlyWholeCharacters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // man ZWJ woman ZWJ girl
    const std::string flagCN = "\U0001F1E8\U0001F1F3";
    const std::string flagUS = "\U0001F1FA\U0001F1F8";
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::string>> mappings;
        std::string expected;
        std::size_t applied;
    };
    // A match has to start and end on character boundaries. Normalising alone cannot ensure that:
    // q with an acute accent has no composed form, so a plain search would still find the bare q
    // inside it. The flag row looks for the second half of one flag followed by the first half of
    // the next, which does occur as a run of scalars but starts in mid-character.
    const std::vector<Case> cases{
        {"q\u0301 q", {{"q", "X"}}, "q\u0301 X", 1},                         // the accented q stays
        {"q\u0301", {{"q", "X"}}, "q\u0301", 0},                             // nothing whole: unchanged
        {"中\u1100\u1161文", {{"中\u1100", "X"}}, "中\u1100\u1161文", 0},  // half a Hangul syllable
        {"中\u0301文中文", {{"中", "X"}}, "中\u0301文X文", 1},  // a Han character with a mark
        {"a" + family + "b", {{"\U0001F468", "M"}}, "a" + family + "b", 0},  // one person of a family
        {"\U0001F468 " + family, {{"\U0001F468", "M"}}, "M " + family, 1},
        {flagUS + flagCN, {{"\U0001F1F8\U0001F1E8", "?"}}, flagUS + flagCN, 0},  // across two flags
        {flagCN + "!", {{flagCN, "中国"}}, "中国!", 1},                          // a whole flag
        {"caf\u00e9 cafe\u0301", {{"e", "E"}}, "caf\u00e9 cafe\u0301", 0},       // é is one character
        {"ab\r\nc", {{"\n", " "}}, "ab\r\nc", 0},                                // CR LF is one character
        {"深度球索和深度球索", {{"深度球索", "深度求索"}}, "深度求索和深度求索", 1},
        // Still list order on the corrected text: the first mapping makes the second's match.
        {"ab", {{"a", "q"}, {"qb", "Z"}}, "Z", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = applyT1Corrections(projection(c.mappings), c.text);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.appliedMappings, c.applied);
    }
}

TEST(T1CorrectionTest, SnapshotProjectionCarriesVersionAndMap) {
    TermMemoryDocument d;
    TermMemoryEntry a;
    a.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    a.canonical = "X";
    a.wrongForms = {"ab"};
    // The copy below takes this policy over, so both entries supply their wrong forms to the
    // correction map.
    a.policies.normalize = true;
    TermMemoryEntry b = a;
    b.id = *Uuid::parse("00000000-0000-4000-8000-000000000002");
    b.canonical = "Y";
    b.wrongForms = {"b"};
    // The document lists "b" before "ab", but the compiled map has to put "ab" first. Otherwise
    // "abb" would turn into "aYY" and one mapping alone would apply.
    d.terms = {b, a};
    const auto snapshot = MemorySnapshotCompiler::compileShared(d);
    ASSERT_TRUE(snapshot.ok());
    const auto t1 = snapshot.value()->t1CorrectionProjection();
    EXPECT_EQ(t1.snapshotVersion(), snapshot.value()->version);
    EXPECT_EQ(t1.mappings(), snapshot.value()->correctionMap);
    const auto r = applyT1Corrections(t1, "abb");
    EXPECT_EQ(r.text, "XY");
    // The indices are positions in mappings(), in the order in which they were applied.
    EXPECT_EQ(r.appliedIndices, (std::vector<std::size_t>{0, 1}));
}

// The indexed application must agree with the plain reading of the contract: every mapping
// in order, find, replace all.
std::pair<std::string, std::size_t> reference(const std::vector<std::pair<std::string, std::string>>& mappings,
                                              const std::string& text) {
    // All matching is done on composed text. The original is kept aside for the case that nothing
    // applies.
    std::string current = text::nfc(text);
    std::size_t applied = 0;
    for (const auto& [wrong, canonical] : mappings) {
        const std::string w = text::nfc(wrong), c = text::nfc(canonical);
        std::size_t at = current.find(w);
        if (at == std::string::npos) continue;
        ++applied;
        std::string out;
        std::size_t copied = 0;
        // The search resumes behind the replaced span, so matches do not overlap and a mapping
        // never rescans its own output: "aaa" with "aa" to "b" gives "ba". The wrong form must not
        // be empty, or copied would never move forward.
        for (; at != std::string::npos; at = current.find(w, copied)) {
            out.append(current, copied, at - copied);
            out += c;
            copied = at + w.size();
        }
        out.append(current, copied);
        // The next mapping works on this result, which lets it match text that an earlier one
        // produced.
        current = out;
    }
    // When no mapping applied, the caller gets the text as given and not its composed form.
    return {applied ? current : text, applied};
}

TEST(T1CorrectionTest, AgreesWithThePlainContractOnRandomInput) {
    // Each entry is a whole character that does not join with its neighbours. That keeps the byte
    // search in reference() valid, as it knows nothing of character boundaries.
    const std::vector<std::string> alphabet = {"a", "b", "c", "中", "文", "é"};
    // The fixed seed lets a failing round be repeated by running the test again.
    std::mt19937 random(11);
    const auto word = [&](int maxLength) {
        std::string s;
        // The length runs from 1 to maxLength, so no wrong form is empty.
        const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(maxLength));
        for (int i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<std::pair<std::string, std::string>> mappings;
        const int count = static_cast<int>(random() % 8);
        // With wrong forms of one to three characters from an alphabet of six, matches and chains
        // between mappings come up often.
        for (int i = 0; i < count; ++i) mappings.emplace_back(word(3), word(4));
        const std::string text = word(40);
        const auto expected = reference(mappings, text);
        const auto got = applyT1Corrections(projection(mappings), text);
        ASSERT_EQ(got.text, expected.first) << "round " << round;
        ASSERT_EQ(got.appliedMappings, expected.second) << "round " << round;
    }
}

}  // namespace
}  // namespace quillon
