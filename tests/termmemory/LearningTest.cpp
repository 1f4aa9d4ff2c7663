// The learnable-term filter, the merge of a learned correction, eligibility and pruning.
#include <gtest/gtest.h>

#include "base/Json.h"
#include "termmemory/DictionaryStoreFixture.h"
#include "termmemory/LearningMerge.h"
#include "termmemory/ReplacementDiffAnalyzer.h"

namespace quillon {
namespace {

using test::DictionaryStoreFixture;

// Checks which corrections may enter the dictionary and what the store does with them. Two tables
// call the filters directly: one judges a pair of wrong and correct form, the other judges a term
// alone. The store tests then pass pairs that are already marked as accepted into learnCorrection
// and look at the returned result, the word list, the term document, the file and the shared
// learning events. Refused input must leave the words and the file as they were, so several tests
// compare write counts, revisions or raw bytes.
struct PairCase {
    const char* wrong;
    const char* correct;
    bool learnable;
    const char* why;
};

// The filter is not symmetric, so the order of the two forms in a row matters. For example 苹果2 →
// 苹果 is learnable, while 苹果 → 苹果2号 is not, because the digit rule looks at the correct form. Rows
// next to each other often mark a limit, such as six CJK characters accepted and seven refused.
TEST(LearnableTermTest, Table) {
    const PairCase cases[] = {
        {"平果", "苹果", true, "two CJK characters"},
        {"阿里八八", "阿里巴巴", true, "four CJK characters"},
        {"苹果。", "苹果", false, "equal once the full stop is trimmed"},
        {" 苹果 ", "苹果", false, "equal once the spaces are trimmed"},
        {"（平果）", "《苹果》", true, "full-width parentheses and book-title marks are edge punctuation"},
        {"“平果”", "‘苹果’", true, "curly quotation marks are edge punctuation"},
        {"平果", "「苹果」", false, "corner brackets stay part of the form"},
        {"平", "苹", false, "a single character"},
        {"北京大学光化院", "北京大学光华院", false, "seven CJK characters"},
        {"北京大学光化", "北京大学光华", true, "six CJK characters"},
        {"open ai", "OpenAI", true, "Latin terms are not limited to CJK"},
        {"vs code", "VS Code 编辑器扩展市场", true, "Latin mixed with CJK may exceed six characters"},
        {"下午3点", "下午三点", false, "a Chinese numeral in the correct form"},
        {"三点", "3点", false, "numerically equivalent"},
        {"一百", "100", false, "numerically equivalent"},
        {"苹果2", "苹果", true, "the wrong form has no shape rule"},
        {"苹果", "苹果2号", false, "digits in a CJK correct form"},
        {"邮箱", "abc@x.com", false, "an at sign"},
        {"网址", "https://a.cn", false, "a URL"},
        {"13812345678", "张伟", false, "a mobile number in the wrong form"},
        {"编号123456", "编号", false, "a run of six digits"},
        {"订单号", "定单号", false, "a sensitive word"},
        {"pass word", "Password", false, "a sensitive keyword once spaces are gone"},
        {"sk-abc", "Skabc", false, "a key prefix"},
        {"ABCDEFGHIJKLMNOP", "Abc", false, "a long token"},
        {"→→", "←←", false, "symbols only"},
        {"", "苹果", false, "empty wrong form"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the message
    // names the pair and the rule it stands for.
    for (const auto& c : cases)
        EXPECT_EQ(ReplacementDiffAnalyzer::isLearnableTerm(c.wrong, c.correct), c.learnable)
            << c.wrong << " -> " << c.correct << " (" << c.why << ")";
}

// Equivalence is narrower than it looks: 三点钟 and 3点钟 match, but a leading 下午 is enough to make the
// answer false. The table above still refuses 下午3点 → 下午三点, through its rule on numerals in the
// correct form and not through this check.
TEST(LearnableTermTest, NumericEquivalenceAndLastCharacters) {
    EXPECT_TRUE(ReplacementDiffAnalyzer::isNumericEquivalent("三点", "3点"));
    EXPECT_TRUE(ReplacementDiffAnalyzer::isNumericEquivalent("一百", "100"));
    EXPECT_TRUE(ReplacementDiffAnalyzer::isNumericEquivalent("三点钟", "3点钟"));
    EXPECT_TRUE(ReplacementDiffAnalyzer::isNumericEquivalent("五分钟", "5分钟"));
    EXPECT_FALSE(ReplacementDiffAnalyzer::isNumericEquivalent("下午三点", "下午3点"));
    EXPECT_FALSE(ReplacementDiffAnalyzer::isNumericEquivalent("苹果", "香蕉"));

    // The count is in characters as a reader sees them, not in bytes or code points, and a count
    // above the length returns the whole text. The emoji below is two code points, a base and a
    // skin tone, so a cut by code points would return the tone and the x without the base.
    EXPECT_EQ(lastCharacters("abcdef", 3), "def");
    EXPECT_EQ(lastCharacters("ab", 5), "ab");
    EXPECT_EQ(lastCharacters("a👍🏽x", 2), "👍🏽x");  // a skin-tone emoji is one character
}

// This filter sees only the term, and its length limit depends on the kind of text. Ten CJK
// characters fail in 今天天气真的非常不错 but pass in 北京市朝阳区公安分局 because of the ending, so a change to one
// limit should be checked against both rows.
TEST(EligibleLearnedTermTest, Table) {
    const std::pair<const char*, bool> cases[] = {
        {"UI", false},                    // stop list
        {"数据飞轮", false},              // stop list
        {"确认按钮颜色", false},          // interface marker
        {"好", false},                    // one character
        {"今天天气真的非常不错", false},  // ten CJK characters without a name suffix
        {"北京市朝阳区公安分局", true},   // ten characters ending in 局
        {"GPT4o", true},                  // ASCII letters and digits
        {"一二三四五六七八九十", true},   // numerals allow up to twelve
        {"abcdefghijklm", false},         // thirteen characters
        {"张总", true},
        {"  澜湾塔  ", true},  // trimmed first
    };
    for (const auto& [term, eligible] : cases) EXPECT_EQ(LearningMerge::isEligibleLearnedTerm(term), eligible) << term;
}

// Adds builders for input to the store tests. The analysis from pair skips the analyzer, so a
// refusal seen in these tests comes from the learning path of the store itself.
class LearningTest : public DictionaryStoreFixture {
protected:
    static ReplacementAnalysis pair(const char* wrong, const char* correct) {
        return ReplacementAnalysis::accepted({wrong, correct});
    }
    // Each word gets its own random id, so several can be persisted in one call even when two
    // share the same term text.
    static Hotword autoWord(const std::string& term) {
        Hotword h;
        h.id = Uuid::random();
        h.term = term;
        h.autoLearned = true;
        h.source = "external_edit";
        return h;
    }
};

// The second identical correction must find the existing term and wrong form, so it creates
// nothing and only raises the evidence from 1 to 2.
TEST_F(LearningTest, LearningTwiceCountsEvidence) {
    auto store = makeStore();
    auto first = store->learnCorrection(pair("兰湾塔", "澜湾塔"), DictionaryLearningSource::externalEdit);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->createdTerm);
    EXPECT_TRUE(first->addedWrongForm);
    EXPECT_EQ(first->evidenceCount, 1);

    auto second = store->learnCorrection(pair("兰湾塔", "澜湾塔"), DictionaryLearningSource::externalEdit);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->createdTerm);
    EXPECT_FALSE(second->addedWrongForm);
    EXPECT_EQ(second->evidenceCount, 2);
    // The ids differ although both calls touch the same single word, so the id in the result must
    // not be used as the id of the term.
    EXPECT_NE(first->id, second->id);

    ASSERT_EQ(store->words.get().size(), 1u);
    const Hotword& w = store->words.get()[0];
    EXPECT_TRUE(w.autoLearned);
    EXPECT_EQ(w.source, "external_edit");
    // The wrong form is listed once however often it is seen; the repetition shows only in the
    // evidence map, which holds 2 for it.
    EXPECT_EQ(w.wrongForms, std::vector<std::string>{"兰湾塔"});
    EXPECT_EQ(w.wrongFormEvidence->at("兰湾塔"), 2);

    const TermMemoryEntry& entry = store->document().terms.at(0);
    // Two sightings are not enough to move the entry out of the provisional status.
    EXPECT_EQ(entry.status, TermMemoryStatus::provisional);
    EXPECT_EQ(entry.source, TermMemorySource::observedCorrection);
    EXPECT_TRUE(entry.policies.normalize);

    // The write that learned it already carries the correction for T1.
    const auto snapshot = store->currentMemorySnapshot();
    ASSERT_EQ(snapshot->correctionMap.size(), 1u);
    EXPECT_EQ(snapshot->correctionMap[0].wrong, "兰湾塔");
    EXPECT_EQ(snapshot->correctionMap[0].canonical, "澜湾塔");

    // Events are kept per call, not per term: one word, two events.
    EXPECT_EQ(LearningEventStore::shared().events().size(), 2u);
}

// The result carries the trimmed forms, not the ones passed in, so callers that show or store the
// pair should read them from the result.
TEST_F(LearningTest, EdgePunctuationIsTrimmedBeforeLearning) {
    auto store = makeStore();
    auto result =
        store->learnCorrection(pair("（兰湾塔）", "《澜湾塔》"), DictionaryLearningSource::explicitHistoryCorrection);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->wrong, "兰湾塔");
    EXPECT_EQ(result->correct, "澜湾塔");
    EXPECT_EQ(terms(*store), std::vector<std::string>{"澜湾塔"});
    EXPECT_EQ(store->words.get()[0].source, "explicit_history_correction");
}

// Learning onto a word the user typed adds to it without taking it over. New wrong forms are
// appended in the order they were learned, while the source stays manual and the status stays
// pinned.
TEST_F(LearningTest, SecondWrongFormOfTypedTermKeepsItsStatus) {
    auto store = makeStore();
    ASSERT_TRUE(store->addHotword("澜湾塔"));
    ASSERT_TRUE(store->learnCorrection(pair("兰湾塔", "澜湾塔"), DictionaryLearningSource::externalEdit));
    auto result = store->learnCorrection(pair("蓝湾塔", "澜湾塔"), DictionaryLearningSource::externalEdit);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->createdTerm);
    EXPECT_TRUE(result->addedWrongForm);

    const Hotword& w = store->words.get().at(0);
    EXPECT_EQ(w.wrongForms, (std::vector<std::string>{"兰湾塔", "蓝湾塔"}));
    EXPECT_EQ(w.source, "manual");
    EXPECT_EQ(store->document().terms.at(0).status, TermMemoryStatus::pinned);
}

// Terms are matched with case, so OpenAi does not merge into OpenAI. The expected order also shows
// that the learned term is placed before the older one.
TEST_F(LearningTest, CaseDifferenceCreatesSecondTerm) {
    auto store = makeStore();
    ASSERT_TRUE(store->addHotword("OpenAI"));
    auto result = store->learnCorrection(pair("open ai", "OpenAi"), DictionaryLearningSource::externalEdit);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->createdTerm);
    EXPECT_EQ(terms(*store), (std::vector<std::string>{"OpenAi", "OpenAI"}));
}

// Three different causes lead to the same empty result: an analysis that was skipped, a pair that
// is numerically equal, and a pair that is equal once its punctuation is trimmed.
TEST_F(LearningTest, RefusedPairsChangeNothing) {
    auto store = makeStore();
    EXPECT_FALSE(store->learnCorrection(ReplacementAnalysis::skipped(ReplacementSkipReason::noChange),
                                        DictionaryLearningSource::externalEdit));
    EXPECT_FALSE(store->learnCorrection(pair("三点", "3点"), DictionaryLearningSource::externalEdit));
    EXPECT_FALSE(store->learnCorrection(pair("苹果", "苹果。"), DictionaryLearningSource::externalEdit));
    EXPECT_EQ(writeCount, 0);
    EXPECT_TRUE(store->words.get().empty());
}

TEST_F(LearningTest, PairIgnoredBeforeIsNotLearnedAgain) {
    const LearningEvent ignored{Uuid::random(), "兰湾塔", "澜湾塔", "external_edit", true, true, "ignored", Date{1}};
    test::writeText(home.dataFile("learning_events.json"), json::writeCompact(Json::array({ignored.toJson()})));
    // The file has to be written before the reset, so that the shared store used from here on
    // knows the ignored event. The check below stops the test if it does not.
    LearningEventStore::resetSharedForTesting();
    ASSERT_TRUE(LearningEventStore::shared().isSuppressed("兰湾塔", "澜湾塔"));

    auto store = makeStore();
    // The brackets are there on purpose: the ignored event holds the bare form, so the suppression
    // has to compare the pair after trimming.
    EXPECT_FALSE(store->learnCorrection(pair("（兰湾塔）", "澜湾塔"), DictionaryLearningSource::externalEdit));
    EXPECT_TRUE(store->words.get().empty());
    EXPECT_EQ(writeCount, 0);
    // Another wrong form of the same term is still learned.
    EXPECT_TRUE(store->learnCorrection(pair("蓝湾塔", "澜湾塔"), DictionaryLearningSource::externalEdit));
}

// The word and its entry part ways here. The missing source of the word is filled in from the
// correction, while the entry keeps legacyAuto as its origin.
TEST_F(LearningTest, OlderAutomaticWordWithoutSourceTakesTheLearningSource) {
    auto store = makeStore();
    Hotword older = autoWord("澜湾塔");
    older.source.reset();
    ASSERT_TRUE(store->persist({older}));
    ASSERT_TRUE(store->learnCorrection(pair("兰湾塔", "澜湾塔"), DictionaryLearningSource::explicitHistoryCorrection));
    EXPECT_EQ(store->words.get().at(0).source, "explicit_history_correction");
    EXPECT_EQ(store->document().terms.at(0).source, TermMemorySource::legacyAuto);
}

// A failed load blocks learning from either source and pruning as well. No learning event is
// recorded either, and the snapshot stays at the empty version.
TEST_F(LearningTest, UnreadableFileIsNeverOverwrittenByLearning) {
    test::writeText(dictionaryPath(), "{ not json");
    const std::string before = fileBytes();
    auto store = makeStore();
    ASSERT_TRUE(store->loadFailed());

    EXPECT_FALSE(store->learnCorrection(pair("兰湾塔", "澜湾塔"), DictionaryLearningSource::externalEdit));
    EXPECT_FALSE(store->learnCorrection(pair("兰湾塔", "澜湾塔"), DictionaryLearningSource::explicitHistoryCorrection));
    store->pruneIneligibleAutoTerms();

    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(store->words.get().empty());
    EXPECT_TRUE(LearningEventStore::shared().events().empty());
    EXPECT_EQ(store->currentMemorySnapshot()->version, MemorySnapshot::kEmptyVersion);
}

TEST_F(LearningTest, PruningRemovesIneligibleAutomaticTermsOnly) {
    auto store = makeStore();
    // Has the same text as one of the automatic words below, so only the autoLearned flag and the
    // source can save it from pruning.
    Hotword typed = autoWord("今天天气真的非常不错");
    typed.autoLearned = false;
    typed.source = "manual";
    ASSERT_TRUE(store->persist({autoWord("UI"), autoWord("确认按钮"), autoWord("好"), autoWord("今天天气真的非常不错"),
                                autoWord("GPT4o"), autoWord("北京市朝阳区公安分局"), typed}));
    // Taken after the persist, so that the difference checked later comes from pruning alone.
    const auto revision = store->document().revision;

    store->pruneIneligibleAutoTerms();
    EXPECT_EQ(terms(*store), (std::vector<std::string>{"GPT4o", "北京市朝阳区公安分局", "今天天气真的非常不错"}));
    // Four words are removed in one write, so the revision rises by one and not by four. With the
    // three that remain, the file still holds seven terms.
    EXPECT_EQ(store->document().revision, revision + 1);
    // The removed terms stay in the file as tombstones.
    EXPECT_EQ(fileJson()["terms"].size(), 7u);

    // Nothing left to prune: no write.
    store->pruneIneligibleAutoTerms();
    EXPECT_EQ(store->document().revision, revision + 1);
}

}  // namespace
}  // namespace quillon
