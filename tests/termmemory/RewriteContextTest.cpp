// The rewrite context (T2) of one utterance: literal matches ignoring case and diacritics,
// then near-phonetic matches from toneless pinyin keys. The Chinese examples use characters
// with a single reading, so their keys are unambiguous.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "termmemory/MemorySnapshot.h"
#include "termmemory/NearPhoneticMatcher.h"
#include "termmemory/RewriteContextProjection.h"
#include "termmemory/SnapshotTextIndex.h"

namespace quillon {
namespace {

// The default scope is global, which lets a term take part in near-phonetic matching; the limits
// test passes an industry scope to shut one out.
ASRBoostItem term(std::string canonical, std::vector<std::string> aliases = {},
                  TermMemoryScope scope = {TermMemoryScopeKind::global, {}}) {
    return ASRBoostItem{std::move(canonical), std::move(aliases), std::move(scope), TermMemoryKind::unclassified};
}

// A snapshot whose rewrite context holds `literal` and whose boost set holds `nearPhonetic`.
std::shared_ptr<MemorySnapshot> snapshotOf(std::vector<ASRBoostItem> literal,
                                           std::vector<ASRBoostItem> nearPhonetic = {}) {
    auto s = std::make_shared<MemorySnapshot>();
    s->version = "memory-v2-r1-test";
    s->rewriteContext = std::move(literal);
    s->asrBoostSet = std::move(nearPhonetic);
    return s;
}

// Leaves the literal list empty, so no literal match uses up the budget and what comes back
// depends on the sound rules alone.
std::vector<std::string> nearTermsFor(const std::vector<std::string>& candidates, const std::string& utterance) {
    std::vector<ASRBoostItem> items;
    for (const auto& c : candidates) items.push_back(term(c));
    return snapshotOf({}, items)->rewriteContextFor(utterance, 50, 2000).nearPhoneticTerms;
}

// Checks the keys and distances that the matching tests below build on. If a character's key
// changed, those tests would fail for reasons their tables do not show.
TEST(NearPhoneticKeys, SingleReadingCharactersGiveTheirPinyin) {
    const std::pair<char32_t, const char*> cases[] = {
        {U'银', "yin"}, {U'河', "he"},   {U'英', "ying"}, {U'星', "xing"}, {U'图', "tu"},
        {U'途', "tu"},  {U'杨', "yang"}, {U'黑', "hei"},  {U'港', "gang"}, {U'甘', "gan"},
        {U'很', "hen"}, {U'美', "mei"},  {U'新', "xin"},
    };
    for (const auto& [scalar, key] : cases) {
        // The cast to one UTF-16 unit is enough for the message because all characters in this
        // table lie below U+10000.
        EXPECT_EQ(latinKeyText(latinFolded(scalar)), key) << text::toUtf8(std::u16string(1, char16_t(scalar)));
        EXPECT_EQ(latinFolded(scalar), latinFolded(scalar));  // the remembered key
    }
    // These two distances mark the border used later: 英 for 银 is 1 edit and may match, 杨 for 银 is
    // 2 (a for i, plus g) and may not.
    EXPECT_EQ(levenshteinDistance("yin", "ying"), 1u);
    EXPECT_EQ(levenshteinDistance("yin", "yang"), 2u);
    EXPECT_EQ(levenshteinDistance("", "he"), 2u);
    EXPECT_TRUE(containsNonCJKScalar("银河A"));
    // U+3400 lies in an extension block outside the common ideographs and must still count as
    // Chinese, while the single A above is enough to disqualify a text.
    EXPECT_FALSE(containsNonCJKScalar("银河\u3400"));
}

TEST(RewriteContext, Budgets) {
    std::vector<ASRBoostItem> many;
    std::string utterance;
    for (int i = 0; i < 60; ++i) {
        // Starting at 100 keeps every word at the same length, so no word is part of another and
        // the character budget divides evenly.
        const std::string word = "term" + std::to_string(100 + i);  // 7 characters each
        many.push_back(term(word));
        utterance += word + " ";
    }
    const auto s = snapshotOf(many);
    // A zero or negative limit gives nothing. 80 terms are cut to 50 although 60 words match, and
    // 20 characters hold two words of 7, as a third would make 21.
    struct Case {
        int maxTerms;
        int maxCharacters;
        std::size_t literal;
    } cases[] = {
        {0, 2000, 0}, {50, 0, 0}, {-3, 2000, 0}, {80, 2000, 50}, {10, 2000, 10}, {50, 20, 2}, {50, 5000, 50},
    };
    for (const auto& c : cases) {
        const auto p = s->rewriteContextFor(utterance, c.maxTerms, c.maxCharacters);
        EXPECT_EQ(p.literalCount, c.literal) << c.maxTerms << "/" << c.maxCharacters;
        // The boost set is empty here, so this also shows that terms holds literal matches and
        // nothing else.
        EXPECT_EQ(p.terms.size(), p.literalCount);
        EXPECT_EQ(p.snapshotVersion, "memory-v2-r1-test");
    }

    std::vector<ASRBoostItem> long40;
    std::string longUtterance;
    for (int i = 0; i < 40; ++i) {
        // 60 characters stay under the 64 allowed for a form, so the budget is what decides. 33
        // words make 1980 characters and a 34th would make 2040, over 2000; a real budget of 5000
        // would take all 40, at 2400.
        const std::string word = std::string(58, 'x') + std::to_string(10 + i);  // 60 characters each
        long40.push_back(term(word));
        longUtterance += word + " ";
    }
    // 5000 behaves as 2000: 33 terms of 60 characters fit.
    EXPECT_EQ(snapshotOf(long40)->rewriteContextFor(longUtterance, 50, 5000).literalCount, 33u);
}

// Matching works on folded text but returns the form as stored, so okr yields OKR and CAFE yields
// Café. The result follows the order of the snapshot, which keeps it independent of how the
// sentence is phrased.
TEST(RewriteContext, LiteralMatchesIgnoreCaseAndDiacritics) {
    struct Case {
        std::vector<ASRBoostItem> items;
        std::string utterance;
        std::vector<std::string> terms;
        const char* why;
    } cases[] = {
        {{term("OKR")}, "本季度的okr要对齐", {"OKR"}, "the form as stored, not as spoken"},
        {{term("Café")}, "去CAFE坐坐", {"Café"}, "diacritics ignored"},
        {{term("cafe")}, "去Cafe\u0301坐坐", {"cafe"}, "a combining accent in the utterance"},
        {{term("银河", {"星河", "河汉"})}, "银河和河汉", {"银河", "河汉"}, "canonical and alias both taken"},
        {{term("  银河 "), term("银河")}, "银河", {"银河"}, "trimmed, each text once"},
        {{term(std::string(65, 'a'))}, std::string(65, 'a'), {}, "longer than 64 characters"},
        {{term("北京"), term("上海")}, "上海和北京", {"北京", "上海"}, "snapshot order, not utterance order"},
        {{term("星图")}, "今天天气好", {}, "absent"},
    };
    for (const auto& c : cases) {
        // Budgets far above what a row needs, so that a missing term can only be due to matching,
        // trimming, repetition or the length limit.
        const auto p = snapshotOf(c.items)->rewriteContextFor(c.utterance, 50, 2000);
        EXPECT_EQ(p.terms, c.terms) << c.why;
        EXPECT_EQ(p.literalCount, c.terms.size()) << c.why;
    }
}

// The long form has 7 characters against a budget of 5. It is passed over without ending the
// search, so its alias of 2 characters still gets in, and the second item with the same form does
// not bring it back.
TEST(RewriteContext, FormOverBudgetIsSkippedAndStaysSeen) {
    const auto s = snapshotOf({term("很长的一个词语", {"短词"}), term("很长的一个词语")});
    const auto p = s->rewriteContextFor("很长的一个词语和短词", 50, 5);
    EXPECT_EQ(p.terms, (std::vector<std::string>{"短词"}));
}

// A candidate is compared with stretches of the utterance of its own length, character by
// character. Each position may differ by at most 1 and the sum by at most 2, but must not be 0. So
// 英黑 matches 银河 with 1 + 1, while 杨河 fails with 2 + 0 although the sum is the same.
TEST(RewriteContext, NearPhoneticMatches) {
    struct Case {
        std::vector<std::string> candidates;
        std::string utterance;
        std::vector<std::string> near;
        const char* why;
    } cases[] = {
        {{"银河"}, "英河很美", {"银河"}, "yin/ying differ by 1, he/he equal"},
        {{"星图"}, "星途", {}, "identical keys are no near match"},
        {{"银河"}, "杨河很美", {}, "yin/yang differ by 2"},
        {{"银河"}, "英黑", {"银河"}, "two positions differ by 1: total 2"},
        {{"银河港"}, "英黑甘", {}, "three positions differ by 1: total 3"},
        {{"银河港"}, "银黑甘", {"银河港"}, "two of three positions differ by 1"},
        {{"银河"}, "英，河", {}, "a window never crosses a non-ideograph"},
        {{"银河"}, "英河和银河", {}, "the candidate occurs literally"},
        {{"A银河"}, "英河", {}, "a Latin letter"},
        {{"银"}, "英", {}, "a single character"},
        {{"银河银河银河银河银"}, "英河银河银河银河银", {}, "nine characters"},
        {{"银河", "星图", "银河"}, "英河和星兔", {"银河"}, "candidate order, each once"},
    };
    // In the last row 星兔 has the same keys as 星图 and so is no near match, which leaves 银河, listed
    // twice but returned once.
    for (const auto& c : cases) EXPECT_EQ(nearTermsFor(c.candidates, c.utterance), c.near) << c.why;
}

TEST(RewriteContext, NearPhoneticCandidatesAndTheirLimits) {
    // An industry term is never a candidate; a literal match is not taken twice.
    const auto s = snapshotOf({term("银河")}, {term("银河"), term("星图", {}, {TermMemoryScopeKind::industry, "ai"})});
    // By sound alone both would match, 英河 with 银河 and 新图 with 星图 (xin, xing). The first is ruled
    // out by its literal match and the second by its industry scope.
    const auto p = s->rewriteContextFor("银河和英河，新图", 50, 2000);
    EXPECT_EQ(p.terms, (std::vector<std::string>{"银河"}));
    EXPECT_TRUE(p.nearPhoneticTerms.empty());

    // At most 8 near-phonetic terms although the term budget allows more.
    std::vector<ASRBoostItem> candidates;
    std::string utterance;
    // Ten second characters make ten candidates, each met in the utterance by the same character
    // after 英 at a distance of 1. That is two more than the cap of 8, and the comma after each
    // pair keeps stretches from running into the next.
    const char* const syllables[] = {"河", "图", "美", "港", "甘", "很", "黑", "杨", "星", "途"};
    for (const char* second : syllables) {
        candidates.push_back(term(std::string("银") + second));
        utterance += std::string("英") + second + "，";
    }
    const auto limited = snapshotOf({}, candidates)->rewriteContextFor(utterance, 50, 2000);
    EXPECT_EQ(limited.nearPhoneticCount, 8u);
    EXPECT_EQ(limited.nearPhoneticTerms.front(), "银河");

    // The term budget left by literal matches bounds the near-phonetic ones.
    auto mixed = snapshotOf({term("星图")}, candidates);
    // One of the 3 terms goes to the literal 星图, leaving 2, which is below the cap of 8 and so
    // decides the count.
    EXPECT_EQ(mixed->rewriteContextFor("星图" + utterance, 3, 2000).nearPhoneticCount, 2u);
    // With the whole term budget spent on literal matches there is no near-phonetic search.
    EXPECT_EQ(mixed->rewriteContextFor("星图" + utterance, 1, 2000).nearPhoneticCount, 0u);
    // The character budget skips a near match that does not fit.
    EXPECT_EQ(mixed->rewriteContextFor("星图" + utterance, 50, 3).nearPhoneticCount, 0u);
}

TEST(RewriteContext, FormsAreFoldedOncePerSnapshot) {
    const auto s = snapshotOf({term("OKR")});
    // Fetched before the first lookup and compared after it, to show that the lookup reuses the
    // folded forms and does not build them again.
    const auto first = s->textIndex.get(*s);
    (void)s->rewriteContextFor("okr", 50, 2000);
    EXPECT_EQ(s->textIndex.get(*s), first);

    MemorySnapshot copy = *s;  // a copy may still change, so it folds its own forms
    copy.rewriteContext.push_back(term("KPI"));
    // Finding KPI proves that the copy did not take over the forms folded for the original, which
    // lack it. The next check proves the reverse, that the copy's forms do not reach the original.
    EXPECT_EQ(copy.rewriteContextFor("okr kpi", 50, 2000).terms, (std::vector<std::string>{"OKR", "KPI"}));
    EXPECT_EQ(s->rewriteContextFor("okr kpi", 50, 2000).terms, (std::vector<std::string>{"OKR"}));
    EXPECT_FALSE(copy == *s);
    copy.rewriteContext.pop_back();
    // The lists are equal again, while the copy's forms were folded when KPI was still in the
    // list, so comparing them would make this fail.
    EXPECT_TRUE(copy == *s);  // the folded forms take no part in equality
}

// Nothing touches the snapshot before the threads start, so all four compete to fold its forms. An
// earlier lookup here would remove the very situation under test.
TEST(RewriteContext, FirstUseFromSeveralThreads) {
    const auto s = snapshotOf({term("银河")}, {term("银河"), term("星图")});
    // Sized in advance so that each thread writes to its own element and the vector never
    // reallocates, which makes a lock unnecessary.
    std::vector<RewriteContextProjection> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = s->rewriteContextFor("银河和新图", 50, 2000); });
    // The results may be read only after the joins, and a thread destroyed while still joinable
    // would end the program.
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        EXPECT_EQ(r.terms, (std::vector<std::string>{"银河"}));
        EXPECT_EQ(r.nearPhoneticTerms, (std::vector<std::string>{"星图"}));
    }
}

}  // namespace
}  // namespace quillon
