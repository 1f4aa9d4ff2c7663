// The term memory loses nothing: the preset reduction waits for complete pack lists, bad pack
// terms are skipped, counters stop at their limits, and the dictionary file waits for a
// locked key and sheds the temporaries of interrupted writes.
#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "base/Text.h"
#include "termmemory/DictionaryStoreFixture.h"
#include "termmemory/IndustryPacks.h"
#include "termmemory/LearningMerge.h"

namespace quillon {
namespace {

using test::DictionaryStoreFixture;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Replaces the built-in packs with small made-up lists, so the expected words don't depend on the
// shipped ones, and controls the preference that records whether the preset reduction has run.
class PackSafetyTest : public DictionaryStoreFixture {
protected:
    void TearDown() override {
        // The replacement is static state that outlives the fixture. Without this reset, later
        // tests in the same process would still see the made-up packs.
        IndustryPacks::setBuiltInIndustryPacksForTesting(nullptr);
        DictionaryStoreFixture::TearDown();
    }
    // The nine packs with two terms each; `edit` changes them before they are installed.
    void installPacks(const std::function<void(std::vector<PresetIndustryPack>&)>& edit = {}) {
        std::vector<PresetIndustryPack> packs;
        // A pack named 金融 gets the terms 金融一 and 金融二, so an expected word shows which pack it came
        // from.
        for (const auto& name : IndustryPacks::presetPackNames()) packs.push_back({name, {name + "一", name + "二"}});
        if (edit) edit(packs);
        IndustryPacks::setBuiltInIndustryPacksForTesting(
            std::make_shared<const std::vector<PresetIndustryPack>>(std::move(packs)));
    }
    // Removing the flag makes the next store that opens consider the reduction again. Call it
    // after the packs are installed and before makeStore.
    void allowReduction() { home.preferences().remove(std::string(DictionaryStore::kPresetReductionDefaultsKey)); }
    bool reductionDone() {
        // A missing flag reads as not done, which is the state allowReduction leaves behind.
        return home.preferences().boolean(std::string(DictionaryStore::kPresetReductionDefaultsKey)).value_or(false);
    }
};

// The reduction rewrites the user's pack words from the pack lists, so an incomplete set of lists
// would cost them words. In that case it must neither touch the words nor set its flag, so that a
// later start can still run it.
TEST_F(PackSafetyTest, ReductionRunsOnlyWithAllNinePackLists) {
    struct Case {
        const char* what;
        std::function<void(std::vector<PresetIndustryPack>&)> edit;
        bool runs;
    };
    const std::vector<Case> cases{
        {"all nine", {}, true},
        {"one list empty", [](auto& packs) { packs[3].terms.clear(); }, false},
        {"no list at all (asset missing)",
         [](auto& packs) {
             for (auto& p : packs) p.terms.clear();
         },
         false},
        {"a pack missing", [](auto& packs) { packs.pop_back(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the dictionary file of the one before.
        std::remove(dictionaryPath().c_str());
        installPacks();
        {
            // Seeds the file while all packs are complete. The inner scope destroys this store
            // before the packs change and a second store opens the same file.
            auto store = makeStore();
            ASSERT_TRUE(store->persist({presetWord("金融一", "金融"), presetWord("旧词", "医疗")}));
        }
        installPacks(c.edit);
        allowReduction();
        auto store = makeStore();
        EXPECT_EQ(reductionDone(), c.runs);
        std::vector<std::string> got;
        for (const auto& w : store->words.get()) got.push_back(w.term);
        // When it runs, 旧词 goes because the 医疗 list doesn't contain it, and the missing terms of
        // 医疗 and 金融 are filled in. The AI terms appear although no AI word was saved.
        if (c.runs)
            EXPECT_EQ(got, (std::vector<std::string>{"AI一", "AI二", "医疗一", "医疗二", "金融一", "金融二"}));
        else
            EXPECT_EQ(got, (std::vector<std::string>{"金融一", "旧词"})) << "the user's pack words stay";
    }
}

TEST_F(PackSafetyTest, BadPackTermsAreSkippedWhenPacksBecomeWords) {
    // One character over the longest accepted term; the next string, with 64, is exactly at the
    // limit and must be kept.
    const std::string longTerm(65, 'x');
    const std::string longest(64, 'y');
    installPacks([&](auto& packs) {
        // Only three of the seven terms survive: 医疗一, the 64-character one, and 医疗二 with its
        // spaces trimmed.
        packs[1].terms = {"医疗一", "  ", "", "\t\n", longTerm, longest, " 医疗二 "};  // 医疗
        packs[0].terms = {"AI一", " "};
    });
    {
        auto store = makeStore();
        store->toggleIndustryPack("医疗");
        std::vector<std::string> got;
        for (const auto& w : store->words.get()) got.push_back(w.term);
        EXPECT_EQ(got, (std::vector<std::string>{"医疗一", longest, "医疗二"}));
        EXPECT_EQ(store->selectedIndustryPackIDs(), CanonicalTextSet{"医疗"});
        // Skipping bad pack terms is silent: the pack still counts as selected and the user gets
        // no error.
        EXPECT_FALSE(store->mutationErrorMessage.get());
    }
    // The pure table used by the reduction skips them as well.
    const auto pairs = IndustryPacks::presetPackTerms({}, {"AI", "医疗"});
    std::vector<std::string> terms;
    for (const auto& [pack, term] : pairs) terms.push_back(term);
    EXPECT_EQ(terms, (std::vector<std::string>{"AI一", "医疗一", longest, "医疗二"}));
}

TEST(TermMemoryCountersTest, StopAtTheirLimits) {
    // A crafted file at the limits: the next write and the next learning must not overflow.
    Hotword w;
    w.id = Uuid::random();
    w.term = "深度求索";
    w.autoLearned = true;
    w.evidenceCount = kMax;
    w.wrongForms = std::vector<std::string>{"深度球索"};
    // The count for each wrong form is kept apart from the word's total, so both start at the
    // limit and both have to stop there.
    w.wrongFormEvidence = std::map<std::string, std::int64_t>{{"深度球索", kMax}};
    std::vector<Hotword> words{w};
    auto result = LearningMerge::mergeLearnedCorrection(words, "深度球索", "深度求索",
                                                        DictionaryLearningSource::externalEdit, Date{0});
    ASSERT_TRUE(result);
    // The returned word and the one in the list are checked separately, since the caller gets the
    // result as well as the changed list.
    EXPECT_EQ(result->evidenceCount, kMax);
    EXPECT_EQ(words[0].evidenceCount, kMax);
    EXPECT_EQ(words[0].wrongFormEvidence->at("深度球索"), kMax);

    TermMemoryDocument atLimit;
    atLimit.revision = kMax;
    // A rebuild raises the revision by one but stays at the maximum: kMax gives kMax, and below,
    // kMax - 1 also gives kMax. Overflow of a signed integer would be undefined behaviour.
    EXPECT_EQ(DictionaryStore::rebuildDocument(atLimit, {}, Date{0}).revision, kMax);
    atLimit.revision = kMax - 1;
    EXPECT_EQ(DictionaryStore::rebuildDocument(atLimit, {}, Date{0}).revision, kMax);
}

class DictionaryFileSafetyTest : public DictionaryStoreFixture {};

// --- the dictionary file ------------------------------------------------------------------

TEST_F(DictionaryFileSafetyTest, LockedDictionaryIsNeitherKeptAsideNorReplaced) {
    {
        auto store = makeStore();
        ASSERT_TRUE(store->addHotword("深度求索"));
    }
    const std::string sealed = fileBytes();
    home.keychain().setLocked(true);
    // Both steps are needed: the lock stops the key from being read again, and the reset drops the
    // copy already held in memory.
    DataCrypto::resetDataKeyForTesting();  // a start whose Keychain cannot give the key
    {
        auto store = makeStore();
        EXPECT_TRUE(store->keyLocked());
        EXPECT_FALSE(store->addHotword("新词"));  // a user's edit as well
        EXPECT_EQ(store->mutationErrorMessage.get(), std::string(DictionaryStore::kLoadFailedMessage));
        // Housekeeping must hold back just as the user's edit does, or it would write over a
        // dictionary that was never read.
        store->pruneIneligibleAutoTerms();
    }
    EXPECT_EQ(fileBytes(), sealed);
    // The one write is the first addHotword, made before the key was locked.
    EXPECT_EQ(writeCount, 1);

    // A damaged file (the key is there, the box is not good) is still the user's to replace.
    DataCrypto::setDataKeyForTesting(dataKey());
    // The magic makes the file look like an encrypted one, but the filler after it can't be opened
    // with the key. The load therefore fails without counting as a locked key, and the next edit
    // may replace the file.
    test::writeText(dictionaryPath(), std::string(DataCrypto::fileMagic) + std::string(40, 'x'));
    auto store = makeStore();
    EXPECT_FALSE(store->keyLocked());
    EXPECT_TRUE(store->loadFailed());
    EXPECT_TRUE(store->addHotword("新词"));
}

// With no file there is nothing unread to protect, so a locked Keychain doesn't put the store into
// its locked state and the first word can be added.
TEST_F(DictionaryFileSafetyTest, LockedKeyBeforeTheFileExistsStillWrites) {
    home.keychain().setLocked(true);
    DataCrypto::resetDataKeyForTesting();
    auto store = makeStore();
    EXPECT_FALSE(store->keyLocked());
    EXPECT_TRUE(store->addHotword("新词"));
}

TEST_F(DictionaryFileSafetyTest, StaleTemporaryFilesGoWhenTheDictionaryOpens) {
    {
        auto store = makeStore();
        ASSERT_TRUE(store->addHotword("深度求索"));
    }
    // One leftover belongs to the dictionary itself and one to another file name in the data
    // folder, so the cleanup has to cover both.
    const std::vector<std::string> stale{dictionaryPath() + ".tmp-1A2B3C4D",
                                         home.dataFile("dictionary-before-memory-v2.json.tmp-00000000")};
    for (const auto& p : stale) test::writeText(p, "partial");
    auto store = makeStore();
    // The saved word still loads, so the cleanup took the temporaries and left the real dictionary
    // alone.
    EXPECT_EQ(store->words.get().size(), 1u);
    for (const auto& p : stale) EXPECT_FALSE(files::exists(p)) << p;
}

}  // namespace
}  // namespace quillon
