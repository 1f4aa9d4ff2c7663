// The published catalogue refresh: when a fetch starts, how its answer is checked, and what
// an accepted catalogue does to the words, the selection and the files.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DictionaryStoreFixture.h"

namespace quillon::test {
namespace {

using Done = std::function<void(std::optional<PublishedIndustryCatalog>)>;

// The catalogue source here never answers by itself. Each fetch leaves its token in tokens and its
// callback in pending, and the test plays the server by calling that callback. Time passes only
// when a test advances the loop, so the state between the start of a fetch and its answer can be
// checked at leisure.
class PublishedCatalogRefreshTest : public DictionaryStoreFixture {
protected:
    std::unique_ptr<DictionaryStore> makeConnectedStore() {
        auto env = environment();
        // The original function is kept before the member is replaced, as the wrapper has to pass
        // other writes on to it and must not call itself.
        auto write = env.fileOps.writeAtomic;
        env.fileOps.writeAtomic = [this, write](const std::string& path, std::string_view bytes, std::string* error) {
            // Failing the backup path alone separates a failed backup from a failed save of the
            // dictionary, which failWrites covers.
            if (failBackupWrites && path == backupPath()) return false;
            return write(path, bytes, error);
        };
        auto store = std::make_unique<DictionaryStore>(env);
        // The token is read through the fixture at the time of the call, so a test can sign in or
        // out after the store is built.
        store->setPublishedCatalogSource({[this] { return token; },
                                          [this](const std::string& t, Done done) {
                                              tokens.push_back(t);
                                              pending.push_back(std::move(done));
                                          }});
        return store;
    }
    // Refreshes and answers the fetch that starts.
    void refreshWith(DictionaryStore& store, std::optional<PublishedIndustryCatalog> answer) {
        // Callbacks are never removed from pending, so its size is the number of fetches started
        // so far and one more means that this call started one.
        const auto before = pending.size();
        store.refreshPublishedCatalogIfNeeded();
        // A failure leaves this helper but not the calling test. It still keeps the next line from
        // answering an older fetch.
        ASSERT_EQ(pending.size(), before + 1) << "no fetch started";
        pending.back()(std::move(answer));
        advance(61);  // the next refresh may fetch again
    }
    void advance(int seconds) { home.loop().advance(std::chrono::seconds(seconds)); }
    std::string backupPath() const { return home.dataFile("dictionary-before-published-catalog.json"); }
    // A file's content, opened when sealed (every write seals afresh).
    static std::string opened(const std::string& path) {
        std::string bytes = readText(path);
        // A file that is not sealed is returned as it is, which lets tests put plain text in its
        // place.
        if (DataCrypto::isEncrypted(bytes)) return DataCrypto::decrypt(bytes).value_or("<cannot open>");
        return bytes;
    }

    static PublishedIndustryCatalog catalog(std::int64_t version, std::string checksum,
                                            std::vector<PublishedIndustryPack> packs) {
        return PublishedIndustryCatalog{version, std::move(checksum), std::move(packs)};
    }
    // The terms overlap on purpose: 推理 is in two packs, and 我的词 is also a word the user owns in
    // one of the tests.
    static PublishedIndustryCatalog standard(std::string checksum = "c1") {
        return catalog(3, std::move(checksum),
                       {{"ai", "AI", {"大模型", "推理", "我的词"}},
                        {"medical", "医疗", {"病历", "推理"}},
                        {"law", "法律", {"合同"}}});
    }
    static Hotword word(const std::string& term, std::optional<std::string> pack = std::nullopt) {
        Hotword h;
        h.id = Uuid::random();
        h.term = term;
        h.pack = std::move(pack);
        return h;
    }
    // The term is the key, so a word that is present twice shows up once. Where that matters,
    // compare the number of words as well.
    static std::map<std::string, std::string> packOfTerm(const DictionaryStore& store) {
        std::map<std::string, std::string> out;
        for (const auto& w : store.words.get()) out[w.term] = w.pack.value_or("");
        return out;
    }
    std::string synced(int version) { return "已同步已发布行业词库 v" + std::to_string(version); }

    std::optional<std::string> token = "session-token";
    std::vector<std::string> tokens;
    std::vector<Done> pending;
    bool failBackupWrites = false;
};

TEST_F(PublishedCatalogRefreshTest, OneFetchAMinuteAndNeverTwoAtOnce) {
    auto store = makeConnectedStore();
    store->refreshPublishedCatalogIfNeeded();
    EXPECT_EQ(tokens, std::vector<std::string>{"session-token"});
    advance(10);
    // This is 10 s after the start, and the next attempt comes at 70 s. By then the minute is
    // over, so it is the unanswered fetch alone that holds a second one back.
    store->refreshPublishedCatalogIfNeeded();
    advance(60);
    store->refreshPublishedCatalogIfNeeded();
    EXPECT_EQ(pending.size(), 1u) << "a second fetch while the first was in flight";

    // An empty answer stands for a failed fetch. It ends the one in flight and leaves a message.
    pending[0](std::nullopt);
    EXPECT_EQ(store->industrySyncMessage.get(), "行业目录暂未同步，保留上次内容。");
    store->refreshPublishedCatalogIfNeeded();  // 70 s after the first start
    ASSERT_EQ(pending.size(), 2u);
    pending[1](std::nullopt);
    // The minute runs from the start of a fetch, not from its answer: the second one started at 70
    // s, so 129 s is too early and 130 s is enough.
    advance(59);
    store->refreshPublishedCatalogIfNeeded();
    EXPECT_EQ(pending.size(), 2u) << "a failed fetch retried sooner than a minute after it started";
    advance(1);
    store->refreshPublishedCatalogIfNeeded();
    EXPECT_EQ(pending.size(), 3u);
}

// The minute between fetches is measured on the monotonic clock: setting the wall clock back
// an hour neither holds the next fetch off nor lets one through early.
TEST_F(PublishedCatalogRefreshTest, WallClockSetBackDoesNotHoldTheNextFetchOff) {
    auto store = makeConnectedStore();
    store->refreshPublishedCatalogIfNeeded();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(store->catalogRefreshInFlight());
    pending[0](std::nullopt);
    EXPECT_FALSE(store->catalogRefreshInFlight());

    auto& clock = home.loop().manualClock();
    // Were the minute taken from the wall clock, the last start would now lie an hour ahead and
    // the fetch at 60 s would be refused.
    clock.setWall(clock.wallNow() - std::chrono::hours(1));
    advance(59);
    store->refreshPublishedCatalogIfNeeded();
    EXPECT_EQ(pending.size(), 1u) << "fetched again within the minute";
    advance(1);
    store->refreshPublishedCatalogIfNeeded();
    EXPECT_EQ(pending.size(), 2u) << "held off by the wall clock set back";
}

TEST_F(PublishedCatalogRefreshTest, NothingIsFetchedSignedOutOrWhenTheDictionaryIsUnusable) {
    token = std::nullopt;
    auto store = makeConnectedStore();
    store->refreshPublishedCatalogIfNeeded();
    EXPECT_TRUE(pending.empty());
    // Being signed out is not reported as a failed update, so there is no message.
    EXPECT_FALSE(store->industrySyncMessage.get());

    token = "session-token";
    writeText(dictionaryPath(), "not json");
    // The token is back, so the failed load is the one thing left to stop the fetch.
    auto unusable = makeConnectedStore();
    ASSERT_TRUE(unusable->loadFailed());
    unusable->refreshPublishedCatalogIfNeeded();
    EXPECT_TRUE(pending.empty());
}

TEST_F(PublishedCatalogRefreshTest, InvalidCataloguesAreRefusedAndTheStoredOneStays) {
    auto store = makeConnectedStore();
    refreshWith(*store, standard());
    // The raw bytes are enough here. As each write seals afresh, equal bytes also show that the
    // file was not written again.
    const auto fileBefore = fileBytes();

    std::vector<PublishedIndustryPack> many;
    for (int i = 0; i < 101; ++i) many.push_back({"p" + std::to_string(i), "包", {}});
    // Each case breaks one rule. The checksums differ from the stored "c1", so none of them can
    // pass as an unchanged catalogue. The 5001 terms are all the same word, which shows that terms
    // are counted as listed, repeats included.
    const std::vector<std::pair<const char*, PublishedIndustryCatalog>> cases = {
        {"version 0", catalog(0, "c2", {{"ai", "AI", {"x"}}})},
        {"empty checksum", catalog(4, "", {{"ai", "AI", {"x"}}})},
        {"101 packs", catalog(4, "c2", many)},
        {"two packs with one id", catalog(4, "c2", {{"ai", "AI", {}}, {"ai", "AI2", {}}})},
        {"a pack without a name", catalog(4, "c2", {{"ai", "", {}}})},
        {"5001 terms", catalog(4, "c2", {{"ai", "AI", std::vector<std::string>(5001, "词")}})},
    };
    for (const auto& [why, bad] : cases) {
        SCOPED_TRACE(why);
        refreshWith(*store, bad);
        EXPECT_EQ(store->industrySyncMessage.get(), "行业目录校验失败，保留上次内容。");
        EXPECT_EQ(store->publishedCatalog.get(), standard());
        EXPECT_EQ(fileBytes(), fileBefore);
    }
}

TEST_F(PublishedCatalogRefreshTest, FirstCatalogueReplacesPresetPacksAndKeepsTheOldFileOnce) {
    auto store = makeConnectedStore();
    // 法律一 belongs to a pack that is not selected. It has to go like the other preset words, and
    // nothing from the catalogue's law pack replaces it.
    ASSERT_TRUE(store->persist({word("我的词"), word("AI一", "AI"), word("医疗一", "医疗"), word("法律一", "法律")},
                               std::nullopt, std::vector<std::string>{"AI", "医疗"}));
    const std::string oldFile = opened(dictionaryPath());

    refreshWith(*store, standard());
    EXPECT_EQ(store->industrySyncMessage.get(), synced(3));
    EXPECT_EQ(store->publishedCatalog.get(), standard());
    // The selected presets are carried over to catalogue identifiers: AI becomes ai and 医疗 becomes
    // medical.
    EXPECT_EQ(store->document().selectedIndustryPackIDs, (std::vector<std::string>{"ai", "medical"}));
    // Every preset word goes; a catalogue term the user has as a word of their own, or that
    // an earlier pack brought, comes once.
    const std::map<std::string, std::string> expected{
        {"我的词", ""}, {"大模型", "ai"}, {"推理", "ai"}, {"病历", "medical"}};
    // 推理 is listed under both packs and stays with ai, which comes first. 我的词 keeps its empty
    // pack, so deselecting ai later will not remove it.
    EXPECT_EQ(packOfTerm(*store), expected);
    EXPECT_EQ(fileJson()["industry_catalog"]["checksum"], "c1");
    EXPECT_TRUE(DataCrypto::isEncrypted(readText(backupPath())));
    // The backup holds the content from before the update, compared after opening because it was
    // sealed separately.
    EXPECT_EQ(opened(backupPath()), oldFile);

    // A later catalogue neither writes the backup again nor needs it.
    writeText(backupPath(), "kept");
    // The new checksum makes the update run in full, so the untouched "kept" shows that an
    // existing backup is left alone.
    refreshWith(*store, standard("c2"));
    EXPECT_EQ(store->industrySyncMessage.get(), synced(3));
    EXPECT_EQ(readText(backupPath()), "kept");
}

TEST_F(PublishedCatalogRefreshTest, SameChecksumWritesNothingUnlessTheSelectionLostAPack) {
    auto store = makeConnectedStore();
    ASSERT_TRUE(store->persist({}, std::nullopt, std::vector<std::string>{"ai"}));
    refreshWith(*store, standard());
    const int writes = writeCount;
    const auto revision = store->document().revision;

    auto again = standard();
    again.version = 9;  // same checksum: the content counts as unchanged
    // Nothing is saved, yet the message names version 9 because it reports the answer just
    // received.
    refreshWith(*store, again);
    EXPECT_EQ(writeCount, writes);
    EXPECT_EQ(store->document().revision, revision);
    EXPECT_EQ(store->industrySyncMessage.get(), synced(9));

    // The selected "ai" is gone from a catalogue with the same checksum: the update runs.
    refreshWith(*store, catalog(10, "c1", {{"law", "法律", {"合同"}}}));
    // An equal checksum skips the update only while the selected packs are still in the catalogue.
    // Here ai is missing, so one write removes it from the selection together with its words.
    EXPECT_EQ(store->document().revision, revision + 1);
    EXPECT_EQ(store->document().selectedIndustryPackIDs, std::vector<std::string>{});
    EXPECT_TRUE(store->words.get().empty());
}

TEST_F(PublishedCatalogRefreshTest, FailedBackupChangesNothingAndIsTriedAgain) {
    auto store = makeConnectedStore();
    ASSERT_TRUE(store->persist({word("医疗一", "医疗")}));
    const std::string oldFile = fileBytes();

    failBackupWrites = true;
    refreshWith(*store, standard());
    EXPECT_EQ(store->industrySyncMessage.get(), "行业目录升级备份失败，保留原词典。");
    EXPECT_FALSE(store->publishedCatalog.get());
    // The backup comes before any change, so its failure leaves both the file and the published
    // catalogue as they were.
    EXPECT_EQ(fileBytes(), oldFile);

    failBackupWrites = false;
    // The failed attempt stored no catalogue, so this one counts as the first again and makes the
    // backup.
    refreshWith(*store, standard());
    EXPECT_EQ(store->industrySyncMessage.get(), synced(3));
    EXPECT_EQ(opened(backupPath()), DataCrypto::decrypt(oldFile).value_or("<cannot open>"));
}

TEST_F(PublishedCatalogRefreshTest, FailedSaveKeepsEverything) {
    auto store = makeConnectedStore();
    ASSERT_TRUE(store->persist({word("医疗一", "医疗")}));
    // With a backup already present that step is skipped, and the failure falls on saving the
    // dictionary. The message checked below tells the two apart.
    writeText(backupPath(), "an earlier backup");
    failWrites = true;
    refreshWith(*store, standard());
    EXPECT_EQ(store->industrySyncMessage.get(), "行业目录保存失败，请稍后重试。");
    // Neither the published value nor the document may show a catalogue that did not reach the
    // file.
    EXPECT_FALSE(store->publishedCatalog.get());
    EXPECT_FALSE(store->document().industryCatalog);
    EXPECT_EQ(terms(*store), std::vector<std::string>{"医疗一"});
}

TEST_F(PublishedCatalogRefreshTest, BadPackTermsAreSkippedSoTheUpdateStillLands) {
    auto store = makeConnectedStore();
    ASSERT_TRUE(store->persist({}, std::nullopt, std::vector<std::string>{"ai"}));
    // 64 characters is the longest term that is kept, and one more is skipped. A bad term costs
    // only itself: the blank ones and the long one go, while the rest of the pack is added.
    const std::string longest(64, 'x');
    const std::string tooLong = longest + "y";
    refreshWith(*store, catalog(2, "c1", {{"ai", "AI", {"", "  \n", tooLong, " 大模型 ", longest}}}));
    EXPECT_EQ(store->industrySyncMessage.get(), synced(2));
    EXPECT_EQ(terms(*store), (std::vector<std::string>{"大模型", longest}));
}

// A catalogue term with spaces around it is the same word whether the refresh brings it or
// the user selects its pack later, and it never repeats a word the user has.
TEST_F(PublishedCatalogRefreshTest, PackTermsAreTrimmedWhicheverWayThePackArrives) {
    auto store = makeConnectedStore();
    ASSERT_TRUE(store->persist({word("合同")}, std::nullopt, std::vector<std::string>{"ai"}));
    refreshWith(*store,
                catalog(2, "c1", {{"ai", "AI", {" 大模型 "}}, {"law", "法律", {" 诉讼时效 ", "合同 ", "\t举证责任"}}}));
    ASSERT_EQ(store->industrySyncMessage.get(), synced(2));

    // These terms come from the stored catalogue, not from a new fetch. Once trimmed, "合同 " equals
    // the user's word and is left out.
    store->toggleIndustryPack("law");
    const std::map<std::string, std::string> expected{
        {"合同", ""}, {"大模型", "ai"}, {"诉讼时效", "law"}, {"举证责任", "law"}};
    EXPECT_EQ(packOfTerm(*store), expected);
    // The map would hide a repeated term, so the number of words is compared too.
    EXPECT_EQ(store->words.get().size(), expected.size());
}

TEST_F(PublishedCatalogRefreshTest, AnswerForADroppedStoreIsIgnored) {
    auto store = makeConnectedStore();
    store->refreshPublishedCatalogIfNeeded();
    ASSERT_EQ(pending.size(), 1u);
    // The callback outlives the store. Calling it afterwards must neither reach the destroyed
    // object nor write the catalogue to the file.
    store.reset();
    pending[0](standard());
    EXPECT_FALSE(fileJson().contains("industry_catalog"));
}

}  // namespace
}  // namespace quillon::test
