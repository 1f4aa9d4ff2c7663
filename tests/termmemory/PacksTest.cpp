// The preset pack data, the pure pack operations, selection and deselection through the
// store, and the one-time reduction of preset packs.
#include <gtest/gtest.h>

#include <map>

#include "base/Text.h"
#include "termmemory/DictionaryStoreFixture.h"
#include "termmemory/IndustryPacks.h"

namespace quillon {
namespace {

using test::DictionaryStoreFixture;

TEST(PresetPackDataTest, ListsHaveTheirSizesAndDistinctTermsOfTwoToNineteenCharacters) {
    const auto packs = IndustryPacks::loadPresetPacks(std::string(QUILLON_SOURCE_ASSETS) + "/industry-packs.json");
    // The checks below dereference packs, so a file that does not load has to end the test here.
    ASSERT_TRUE(packs);
    const std::vector<std::pair<std::string, std::size_t>> expected{
        {"AI", 62},   {"医疗", 89}, {"政务", 80}, {"法律", 77},  {"金融", 97},
        {"教育", 85}, {"通信", 72}, {"制造", 97}, {"零售", 104},
    };
    // The sizes must agree before the loop starts, because one index walks both lists.
    ASSERT_EQ(packs->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& pack = (*packs)[i];
        SCOPED_TRACE(pack.name);
        EXPECT_EQ(pack.name, expected[i].first);
        EXPECT_EQ(pack.terms.size(), expected[i].second);
        // A fresh set for each pack: a term may not repeat within its own pack, but two packs may
        // share one.
        CanonicalTextSet seen;
        for (const auto& term : pack.terms) {
            // Counted in characters, not bytes: a two-character Chinese term takes six bytes in
            // UTF-8 and sits exactly on the lower bound.
            const auto n = text::characterCount(term);
            EXPECT_TRUE(n >= 2 && n <= 19) << term;
            EXPECT_EQ(text::trim(term), term) << term;
            EXPECT_TRUE(seen.insert(term).second) << "repeated: " << term;
        }
    }
}

TEST(PresetPackDataTest, MissingOrMalformedFileLoadsNothing) {
    EXPECT_FALSE(IndustryPacks::loadPresetPacks("/nonexistent/industry-packs.json"));
}

// Each row runs with a limit of 3. One current pack leaves room for both defaults, AI and 通信. Two
// leave a single place, which AI takes ahead of 通信. In the last row "medical" is not a preset name
// and drops out, so AI stays and 通信 joins it.
TEST(PackTablesTest, VisiblePresetPacks) {
    struct Case {
        CanonicalTextSet current;
        CanonicalTextSet visible;
    };
    const Case cases[] = {
        {{}, {"AI", "通信"}},
        {{"医疗"}, {"AI", "医疗", "通信"}},
        {{"医疗", "法律"}, {"AI", "医疗", "法律"}},
        // The limit only caps the defaults that are added.
        {{"金融", "法律", "零售", "教育"}, {"金融", "法律", "零售", "教育"}},
        {{"medical", "AI"}, {"AI", "通信"}},
    };
    for (const auto& c : cases) EXPECT_EQ(IndustryPacks::visiblePresetPackIDs(c.current, 3), c.visible);
}

TEST(PackTablesTest, MergePublishedPacks) {
    auto pack = [](std::string id, std::string name) { return PublishedIndustryPack{id, name, {"词一"}}; };
    // The order here matters to the second row below: with four packs selected, retail, legal and
    // finance come before ai, so ai is the one cut. The three kept are then returned as finance,
    // legal, retail, which is not their order here. "医疗" still finds "medical", although it equals
    // neither that pack's identifier nor its display name.
    const std::vector<PublishedIndustryPack> catalog{pack("retail", "零售"), pack("medical", "医疗行业"),
                                                     pack("legal", "法律"), pack("finance", "金融"),
                                                     pack("ai", "人工智能")};
    struct Case {
        CanonicalTextSet selected;
        std::vector<std::string> result;
    };
    const Case cases[] = {
        {{"医疗"}, {"medical"}},
        {{"ai", "finance", "legal", "retail"}, {"finance", "legal", "retail"}},  // first three in catalogue order
        {{"人工智能"}, {"ai"}},                                                  // by display name
        {{"通信"}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(IndustryPacks::mergePublishedPacks(c.selected, catalog), c.result);
}

class PacksTest : public DictionaryStoreFixture {
protected:
    void SetUp() override {
        DictionaryStoreFixture::SetUp();
        // Small packs keep the tables readable; "共用" is in two of them.
        auto packs = std::make_shared<std::vector<PresetIndustryPack>>();
        for (const auto& name : IndustryPacks::presetPackNames())
            packs->push_back({name, {name + "一", name + "二", "共用"}});
        IndustryPacks::setBuiltInIndustryPacksForTesting(packs);
    }
    void TearDown() override {
        IndustryPacks::setBuiltInIndustryPacksForTesting(nullptr);
        DictionaryStoreFixture::TearDown();
    }
    // The reduction runs when a store is made while this flag is missing. Tests that do not call
    // this get a store without the default packs.
    void allowReduction() { home.preferences().remove(std::string(DictionaryStore::kPresetReductionDefaultsKey)); }
    // A missing flag reads as not done.
    bool reductionDone() {
        return home.preferences().boolean(std::string(DictionaryStore::kPresetReductionDefaultsKey)).value_or(false);
    }
    // The user's own words are counted under the empty name. A pack without words has no entry at
    // all, which is why tests ask for count() of a pack rather than for a zero.
    static std::map<std::string, int> countByPack(const DictionaryStore& store) {
        std::map<std::string, int> out;
        for (const auto& w : store.words.get()) out[w.pack.value_or("")]++;
        return out;
    }
};

TEST_F(PacksTest, PresetPacksAreOfferedWithoutCatalogue) {
    auto store = makeStore();
    EXPECT_EQ(store->availableIndustryPacks(), IndustryPacks::presetPackNames());
    EXPECT_EQ(store->industryPackName("医疗"), "医疗");
    EXPECT_EQ(store->industryPack("医疗"), (std::vector<std::string>{"医疗一", "医疗二", "共用"}));
    EXPECT_FALSE(store->industryPack("medical"));
}

TEST_F(PacksTest, AtMostThreePacksAndDeselectingMakesRoom) {
    auto store = makeStore();
    store->toggleIndustryPack("医疗");
    store->toggleIndustryPack("法律");
    store->toggleIndustryPack("金融");
    EXPECT_EQ(store->selectedIndustryPackIDs(), (CanonicalTextSet{"医疗", "法律", "金融"}));
    const auto revision = store->document().revision;

    // A fourth pack is refused before anything is written, so the revision stays where the third
    // selection left it.
    store->toggleIndustryPack("教育");
    EXPECT_EQ(store->document().revision, revision);
    EXPECT_EQ(countByPack(*store).count("教育"), 0u);

    // Given a pack that is selected, this call takes it out together with its words, and the next
    // toggle finds a free place.
    ASSERT_TRUE(store->setIndustryPacks("法律"));
    store->toggleIndustryPack("教育");
    EXPECT_EQ(store->selectedIndustryPackIDs(), (CanonicalTextSet{"医疗", "教育", "金融"}));
    // The stored list is sorted, not kept in the order of selection: 教育 was picked last but stands
    // before 金融.
    EXPECT_EQ(store->document().selectedIndustryPackIDs, (std::vector<std::string>{"医疗", "教育", "金融"}));
    // "共用" came with the first pack only.
    EXPECT_EQ(countByPack(*store), (std::map<std::string, int>{{"医疗", 3}, {"教育", 2}, {"金融", 2}}));
    // Unknown packs are refused silently.
    store->toggleIndustryPack("不存在");
    EXPECT_EQ(store->selectedIndustryPackIDs().size(), 3u);
}

TEST_F(PacksTest, PackTermsNeverDuplicateTheUsersWordsAndDeselectingRemovesOnlyPackWords) {
    auto store = makeStore();
    ASSERT_TRUE(store->addHotword("医疗一"));
    store->toggleIndustryPack("医疗");
    EXPECT_EQ(terms(*store), (std::vector<std::string>{"医疗一", "医疗二", "共用"}));

    // Even a pack word the user edited goes with its pack.
    const Uuid edited = store->words.get()[1].id;
    // The edited entry is the second word, 医疗二, since the user's 医疗一 comes first. Giving it a
    // wrong form does not turn it into a word of the user's own: it still belongs to 医疗.
    ASSERT_TRUE(store->updateHotword(edited, "医疗二", std::vector<std::string>{"医了二"}));
    ASSERT_TRUE(store->setIndustryPacks("医疗"));
    EXPECT_EQ(terms(*store), std::vector<std::string>{"医疗一"});
    EXPECT_TRUE(store->selectedIndustryPackIDs().empty());
    // Deselecting the last pack stores an empty list, not a missing one. The difference counts,
    // because a missing list makes the store infer the selection from the words.
    EXPECT_EQ(store->document().selectedIndustryPackIDs, std::vector<std::string>{});
}

TEST_F(PacksTest, InferredSelectionOfMoreThanThreePacksCanStillBeReduced) {
    // An older dictionary may carry words of more packs than a selection can hold.
    auto store = makeStore();
    // No selection is passed here, so the document holds none and the five selected packs are read
    // off the pack names of the words.
    ASSERT_TRUE(
        store->persist({presetWord("医疗一", "医疗"), presetWord("法律一", "法律"), presetWord("金融一", "金融"),
                        presetWord("教育一", "教育"), presetWord("零售一", "零售")}));
    ASSERT_FALSE(store->document().selectedIndustryPackIDs);
    ASSERT_EQ(store->selectedIndustryPackIDs().size(), 5u);

    // Four packs are left, still more than a selection can hold, so the removal goes through but
    // no list is stored yet.
    ASSERT_TRUE(store->setIndustryPacks("零售"));
    EXPECT_EQ(store->selectedIndustryPackIDs(), (CanonicalTextSet{"医疗", "教育", "法律", "金融"}));
    EXPECT_FALSE(store->document().selectedIndustryPackIDs);  // still inferred
    // Now three are left, which fits, and the selection is written out as a list.
    ASSERT_TRUE(store->setIndustryPacks("教育"));
    EXPECT_EQ(store->document().selectedIndustryPackIDs, (std::vector<std::string>{"医疗", "法律", "金融"}));
    EXPECT_FALSE(store->mutationErrorMessage.get());
}

TEST_F(PacksTest, InferredSelectionOfThreeOfferedPacksRefusesAFourth) {
    auto store = makeStore();
    ASSERT_TRUE(
        store->persist({presetWord("医疗一", "医疗"), presetWord("法律一", "法律"), presetWord("金融一", "金融")}));
    ASSERT_FALSE(store->document().selectedIndustryPackIDs);
    // A copy of the whole document, so that the comparison after the refused toggle covers the
    // terms, the selection and the revision together.
    const auto document = store->document();
    store->toggleIndustryPack("教育");
    EXPECT_EQ(store->document(), document);
    EXPECT_EQ(countByPack(*store).count("教育"), 0u);
}

TEST_F(PacksTest, StoredSelectionWithAPackNoLongerOfferedRefusesAFourth) {
    auto store = makeStore();
    // "gone" matches no offered pack but still takes one of the three places, so 金融 would be the
    // fourth.
    ASSERT_TRUE(store->persist({}, std::nullopt, std::vector<std::string>{"gone", "医疗", "法律"}));
    const auto document = store->document();
    store->toggleIndustryPack("金融");
    EXPECT_EQ(store->document(), document);
    EXPECT_TRUE(store->words.get().empty());
}

TEST_F(PacksTest, ReductionWithoutPackWordsAddsTheDefaultPacksOnce) {
    allowReduction();
    auto store = makeStore();
    EXPECT_TRUE(reductionDone());
    // "共用" is in both default packs and is added once per pack.
    EXPECT_EQ(countByPack(*store), (std::map<std::string, int>{{"AI", 3}, {"通信", 3}}));
    // Both packs arrive in a single write.
    EXPECT_EQ(store->document().revision, 1);
    EXPECT_EQ(store->document().terms[0].source, TermMemorySource::presetPack);
    EXPECT_EQ(store->document().terms[0].scope.id, "AI");

    // The next start does not run it again, even when the user removed the packs.
    ASSERT_TRUE(store->setIndustryPacks("AI"));
    // The two removals raise the revision from 1 to 3. The second store must find exactly that,
    // since a repeated reduction would write once more.
    ASSERT_TRUE(store->setIndustryPacks("通信"));
    auto again = makeStore();
    EXPECT_TRUE(again->words.get().empty());
    EXPECT_EQ(again->document().revision, 3);
}

TEST_F(PacksTest, ReductionKeepsEveryPresetPackInUseAndTheUsersOwnWords) {
    auto store = makeStore();
    // Four preset packs are in use, one more than can be selected by hand, and 旧词 is not among the
    // terms 教育 has now.
    std::vector<Hotword> words{presetWord("金融一", "金融"), presetWord("法律一", "法律"), presetWord("零售一", "零售"),
                               presetWord("教育一", "教育"), presetWord("旧词", "教育")};
    Hotword own;
    own.id = Uuid::random();
    // The same text as a term of 金融, but without a pack, so it counts as the user's own.
    own.term = "金融二";
    words.push_back(own);
    ASSERT_TRUE(store->persist(words));
    // The old store goes first, so the reduction works on what a new store loads from the file.
    store.reset();

    allowReduction();
    store = makeStore();
    EXPECT_TRUE(reductionDone());
    // Each pack in use is filled up to its three current terms, and 旧词 is dropped. 金融 gets two,
    // because the user already has 金融二. AI and 通信 are not added, as preset packs were in use.
    EXPECT_EQ(countByPack(*store),
              (std::map<std::string, int>{{"", 1}, {"教育", 3}, {"法律", 3}, {"金融", 2}, {"零售", 3}}));
    const auto all = terms(*store);
    EXPECT_EQ(std::count(all.begin(), all.end(), "旧词"), 0);
    // The user's word was saved last but now stands ahead of the pack words.
    EXPECT_EQ(store->words.get()[0].term, "金融二");
}

TEST_F(PacksTest, ReductionIsSkippedWhenTheFileIsUnreadableAndRetriedAfterAFailedWrite) {
    allowReduction();
    test::writeText(dictionaryPath(), "");
    {
        auto store = makeStore();
        EXPECT_FALSE(reductionDone());
        // The empty file cannot be read as a dictionary. It must stay as it is, and the flag must
        // stay unset so that a later start can try again.
        EXPECT_EQ(fileBytes(), "");
    }
    std::remove(dictionaryPath().c_str());
    failWrites = true;
    {
        // With no file the reduction does start, but its save fails. The added words must not
        // remain in memory, and the flag must not claim that the work is done.
        auto store = makeStore();
        EXPECT_FALSE(reductionDone());
        EXPECT_TRUE(store->words.get().empty());
    }
    failWrites = false;
    auto store = makeStore();
    EXPECT_TRUE(reductionDone());
    // Two default packs of three words each, with 共用 counted in both.
    EXPECT_EQ(store->words.get().size(), 6u);
}

TEST_F(PacksTest, ShippedPacksLoadFromTheBundle) {
    // Takes out the small packs from SetUp, so the lookup falls back to the shipped file. The 104
    // terms match the size listed for 零售 in the first test.
    IndustryPacks::setBuiltInIndustryPacksForTesting(nullptr);
    const auto terms = IndustryPacks::presetPack("零售");
    ASSERT_TRUE(terms);
    EXPECT_EQ(terms->size(), 104u);
}

}  // namespace
}  // namespace quillon
