// The dictionary store: loading in every state of the file, the write path, tombstones,
// editing, hints and the snapshot shared with other threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/Json.h"
#include "base/Text.h"
#include "termmemory/DictionaryStoreFixture.h"
#include "termmemory/TermMemoryJsonWriter.h"

namespace quillon {
namespace {

using test::DictionaryStoreFixture;
using test::readText;
using test::writeText;

// Runs the dictionary store against a real file in a temporary home and compares what an edit
// leaves behind: the words, the document, the bytes on disk, the memory snapshot and the hint
// lines in the shared configuration. A store reads its file while it is constructed, so each test
// puts the file and the failure switches in place before calling makeStore(). Successful edits are
// expected to raise the revision by one, and refused ones to leave file and memory as they were.
// New words go to the front of the list, which is why many checks look at index 1 for the word
// added first.
std::vector<std::string> keptAsideFiles(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code passed in, a directory that cannot be opened gives an empty range instead
    // of an exception, so the result is then an empty list.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().filename().string().find(".unreadable-") != std::string::npos) out.push_back(e.path().string());
    return out;
}

class DictionaryStoreTest : public DictionaryStoreFixture {
protected:
    // Reads the lines back from the shared configuration, not from the store, so a test sees
    // whether an edit was really passed on to it.
    std::vector<std::string> hints() { return ConfigStore::shared().cfg().dictionary; }
    // The older file form, a plain array of words. An unreadable fixture gives an empty string, so
    // a test that uses it needs some check that words really were loaded.
    std::string legacyFixture() {
        return readText(std::string(QUILLON_TEST_FIXTURES) + "/termmemory/store/legacy-hotwords.json");
    }
};

// A missing file is a normal first start, so there is no failure and no message, unlike the
// zero-byte file in the next test.
TEST_F(DictionaryStoreTest, MissingFileStartsEmptyAndFirstAddWritesRevisionOne) {
    auto store = makeStore();
    EXPECT_FALSE(store->loadFailed());
    EXPECT_FALSE(store->loadIssueMessage.get());
    EXPECT_TRUE(store->words.get().empty());
    // A missing file reads as an empty string, so size zero here shows that loading alone wrote no
    // content.
    EXPECT_FALSE(test::readText(dictionaryPath()).size());

    // The blanks and the newline around the term are trimmed before it is stored, so the list, the
    // file and the hint lines hold the bare text.
    ASSERT_TRUE(store->addHotword("  澜湾塔 \n"));
    EXPECT_EQ(terms(*store), std::vector<std::string>{"澜湾塔"});
    EXPECT_TRUE(DataCrypto::isEncrypted(fileBytes()));
    // Octal 0600 lets the owner read and write and gives nobody else access.
    EXPECT_EQ(test::fileMode(dictionaryPath()), 0600);
    const Json doc = fileJson();
    // The first write produces revision 1, and the snapshot below must carry the same number,
    // since it is rebuilt from the document just written.
    EXPECT_EQ(doc["revision"], 1);
    EXPECT_EQ(doc["terms"][0]["canonical"], "澜湾塔");
    EXPECT_EQ(doc["terms"][0]["status"], "pinned");
    EXPECT_EQ(store->currentMemorySnapshot()->documentRevision, 1);
}

// A store that cannot use its file shows no words and reports the problem, but it does not touch
// the file by itself. Moving the file aside waits for an explicit edit, as a later test shows.
TEST_F(DictionaryStoreTest, UnusableFileIsLeftAloneAndReported) {
    // The key differs from the fixture's while the sealed document is valid, so the key is the one
    // reason this row can fail.
    const std::string otherKey(32, '\x11');
    const std::string validDocument = R"({"revision":1,"schema_version":2,"terms":[]})";
    // The rows fail at successive stages: no content, decryption, parsing, the schema number and
    // finally the decoding of one entry. The last row has a supported schema, so it gets as far as
    // its entry.
    const std::pair<const char*, std::string> cases[] = {
        {"zero bytes", ""},
        {"sealed with another key", DataCrypto::sealWithKey(otherKey, std::string(12, '\x02'), validDocument).value()},
        {"not JSON", "{\"revision\":"},
        {"unsupported schema", R"({"revision":1,"schema_version":3,"terms":[]})"},
        {"entry with kind instead of type", R"({"revision":1,"schema_version":2,"terms":[{"kind":"person"}]})"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Written directly and not through the store's environment, so these writes do not add to
        // writeCount, which must still be zero at the end of every round.
        writeText(dictionaryPath(), bytes);
        auto store = makeStore();
        EXPECT_TRUE(store->loadFailed());
        EXPECT_EQ(store->loadIssueMessage.get(), std::string(DictionaryStore::kLoadFailedMessage));
        EXPECT_TRUE(store->words.get().empty());
        // Readers still get a snapshot object after a failed load. It carries the empty version,
        // so they need no special case for this state.
        EXPECT_EQ(store->currentMemorySnapshot()->version, MemorySnapshot::kEmptyVersion);
        EXPECT_EQ(fileBytes(), bytes);
        EXPECT_TRUE(keptAsideFiles(home.dataDirectory()).empty());
        EXPECT_EQ(writeCount, 0);
    }
}

// Loading the older array converts it, saves a backup and replaces the file with the new document,
// all while the store is constructed.
TEST_F(DictionaryStoreTest, LegacyArrayIsConvertedAndUpgradedWithBackup) {
    const std::string legacy = legacyFixture();
    // Without this check a missing fixture would become an empty file, and the test would fail
    // further down for a misleading reason.
    ASSERT_FALSE(legacy.empty());
    writeText(dictionaryPath(), legacy);

    auto store = makeStore();
    EXPECT_FALSE(store->loadFailed());
    EXPECT_FALSE(store->writesBlockedForSafety());
    EXPECT_EQ(terms(*store), (std::vector<std::string>{"澜湾塔", "大模型", "Quillon"}));
    // The identifier must come through the conversion unchanged, because edits and deletions find
    // a word by its id.
    EXPECT_EQ(store->words.get()[0].id.text(), "6F1D3C2A-0B4E-4D8F-9A61-2C3B4D5E6F70");

    // The backup holds the original bytes; the file now holds the document.
    const std::string backup = readText(home.dataFile("dictionary-before-memory-v2.json"));
    // Accepts a backup that is sealed as well as one kept as plain bytes: when decryption gives
    // nothing, the raw content is compared instead.
    EXPECT_EQ(DataCrypto::decrypt(backup).value_or(backup), legacy);
    const Json doc = fileJson();
    EXPECT_EQ(doc["schema_version"], 2);
    // The older array carries no revision of its own, so the upgrade write counts as the first
    // one.
    EXPECT_EQ(doc["revision"], 1);
    EXPECT_EQ(doc["terms"].size(), 3u);

    const auto snapshot = store->currentMemorySnapshot();
    EXPECT_EQ(snapshot->asrBoostSet.size(), 3u);
    EXPECT_EQ(snapshot->correctionMap.size(), 3u);
}

// When the upgrade cannot be written, the converted words still work in memory, but every edit is
// refused so that the older file stays the complete record.
TEST_F(DictionaryStoreTest, DeferredUpgradeKeepsOlderFileAndBlocksEveryWrite) {
    const std::string legacy = legacyFixture();
    writeText(dictionaryPath(), legacy);
    // Writes fail only while the store is constructed. They work again before the edits below, so
    // those refusals come from the block and not from the disk.
    failWrites = true;
    auto store = makeStore();
    failWrites = false;

    EXPECT_TRUE(store->writesBlockedForSafety());
    EXPECT_EQ(store->loadIssueMessage.get(), std::string(DictionaryStore::kUpgradeDeferredMessage));
    EXPECT_EQ(store->words.get().size(), 3u);
    EXPECT_EQ(store->currentMemorySnapshot()->asrBoostSet.size(), 3u);

    // A real id is used so that the delete and the pause are refused because writes are blocked,
    // not because the word is unknown.
    const Uuid id = store->words.get()[0].id;
    EXPECT_FALSE(store->addHotword("新词"));
    EXPECT_EQ(store->mutationErrorMessage.get(), std::string(DictionaryStore::kWritesBlockedMessage));
    EXPECT_FALSE(store->deleteHotword(id));
    EXPECT_FALSE(store->setHotwordPaused(id, true));
    EXPECT_FALSE(store->learnCorrection(ReplacementAnalysis::accepted({"兰湾塔", "澜湾塔"}),
                                        DictionaryLearningSource::externalEdit));
    EXPECT_EQ(store->words.get().size(), 3u);
    EXPECT_EQ(fileBytes(), legacy);
    // The counter rises only for writes that pass the failure switch, so the failed upgrade
    // attempt is not in it. Zero means that none of the four edits reached the writer.
    EXPECT_EQ(writeCount, 0);
}

// An edit has to reach the disk before memory changes. Otherwise the page would show a word that
// is gone after the next start.
TEST_F(DictionaryStoreTest, FailedWriteChangesNothingInMemory) {
    auto store = makeStore();
    ASSERT_TRUE(store->addHotword("澜湾塔"));
    // The list and the document are copied here, so a change made by a failed edit would show up
    // as a difference below.
    const auto words = store->words.get();
    const auto document = store->document();
    const auto snapshot = store->currentMemorySnapshot();
    const std::string bytes = fileBytes();

    failWrites = true;
    EXPECT_FALSE(store->addHotword("新词"));
    EXPECT_FALSE(store->deleteHotword(words[0].id));
    EXPECT_EQ(store->mutationErrorMessage.get(), std::string(DictionaryStore::kWriteFailedMessage));
    EXPECT_EQ(store->words.get(), words);
    EXPECT_EQ(store->document(), document);
    EXPECT_EQ(store->currentMemorySnapshot(), snapshot);
    EXPECT_EQ(fileBytes(), bytes);

    failWrites = false;
    EXPECT_TRUE(store->addHotword("新词"));
    // A successful edit clears the message left by the failed one, so an old error does not stay
    // on display.
    EXPECT_FALSE(store->mutationErrorMessage.get());
}

// Two additions and one deletion are three writes, hence revision 3. The deleted word leaves the
// list but stays in the document as a tombstone.
TEST_F(DictionaryStoreTest, EveryWriteBumpsRevisionAndRestampsTombstones) {
    auto store = makeStore();
    ASSERT_TRUE(store->addHotword("甲乙"));
    ASSERT_TRUE(store->addHotword("丙丁"));
    const Uuid deleted = store->words.get()[1].id;
    // The second addition went in front, so the list is 丙丁, 甲乙 and index 1 is the word added
    // first.
    ASSERT_EQ(store->words.get()[1].term, "甲乙");
    ASSERT_TRUE(store->deleteHotword(deleted));
    EXPECT_EQ(store->document().revision, 3);
    EXPECT_EQ(terms(*store), std::vector<std::string>{"丙丁"});
    EXPECT_TRUE(hints() == std::vector<std::string>{"丙丁"});
    for (const auto& item : store->currentMemorySnapshot()->asrBoostSet) EXPECT_NE(item.canonical, "甲乙");

    Json doc = fileJson();
    // Two terms remain although the list shows one: the live word comes first and the tombstone
    // follows it.
    ASSERT_EQ(doc["terms"].size(), 2u);
    const Json& tomb = doc["terms"][1];
    EXPECT_EQ(tomb["canonical"], "甲乙");
    EXPECT_EQ(tomb["status"], "revoked");
    EXPECT_EQ(tomb["user_override"], "disabled");
    EXPECT_EQ(tomb["sync"]["deleted"], true);

    // Deleting an id that is not there still writes, and stamps every entry with that write.
    home.loop().advance(Millis{90'000});
    // The clock was moved 90 seconds on, so the new stamps cannot be mistaken for those of the
    // earlier writes.
    ASSERT_TRUE(store->deleteHotword(Uuid::random()));
    EXPECT_EQ(store->document().revision, 4);
    // Read after the write and compared with its stamp, which relies on the clock standing still
    // until the loop is advanced.
    const double now = Date::now().sinceReference;
    doc = fileJson();
    EXPECT_DOUBLE_EQ(doc["updated_at"].get<double>(), now);
    for (const Json& term : doc["terms"]) EXPECT_DOUBLE_EQ(term["sync"]["updated_at"].get<double>(), now);
    // Stamping the tombstone again must not bring it back to life, so its deleted mark is checked
    // after the extra write too.
    EXPECT_EQ(doc["terms"][1]["sync"]["deleted"], true);
}

// An unreadable file may still matter to the user, so an edit first renames it aside and only then
// writes a new one. If the rename fails, the edit is refused.
TEST_F(DictionaryStoreTest, ExplicitEditKeepsUnreadableFileAsideFirst) {
    writeText(dictionaryPath(), "garbage");
    {
        // The inner scope ends this store, so the second one reads the same untouched bytes and
        // starts again from a failed load.
        auto store = makeStore();
        ASSERT_TRUE(store->loadFailed());
        failKeepAside = true;
        EXPECT_FALSE(store->addHotword("澜湾塔"));
        EXPECT_EQ(fileBytes(), "garbage");
        EXPECT_TRUE(store->loadFailed());
        EXPECT_TRUE(store->words.get().empty());
    }
    failKeepAside = false;
    auto store = makeStore();
    ASSERT_TRUE(store->addHotword("澜湾塔"));
    const auto aside = keptAsideFiles(home.dataDirectory());
    // Exactly one copy is expected: the refused edit left none, and the successful one renamed the
    // file once.
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), "garbage");
    // The successful write ends the failed state, so the warning from loading goes away together
    // with its cause.
    EXPECT_FALSE(store->loadFailed());
    EXPECT_FALSE(store->loadIssueMessage.get());
    EXPECT_EQ(fileJson()["terms"][0]["canonical"], "澜湾塔");
    EXPECT_EQ(hints(), std::vector<std::string>{"澜湾塔"});
}

TEST_F(DictionaryStoreTest, EditingRulesAndMessages) {
    auto store = makeStore();
    ASSERT_TRUE(store->addHotword("甲乙"));
    ASSERT_TRUE(store->addHotword("丙丁"));
    const Uuid first = store->words.get()[1].id;  // 甲乙

    EXPECT_FALSE(store->addHotword(" \n "));
    EXPECT_EQ(store->mutationErrorMessage.get(), std::string(DictionaryStore::kEmptyTermMessage));
    // The term is trimmed before it is compared, so blanks around it do not get a duplicate past
    // the check.
    EXPECT_FALSE(store->addHotword(" 甲乙 "));
    EXPECT_EQ(store->mutationErrorMessage.get(), std::string(DictionaryStore::kDuplicateTermMessage));
    // Emptying an existing word gives another message than adding an empty one, so the two cases
    // have to stay apart in the store.
    EXPECT_FALSE(store->updateHotword(first, "  "));
    EXPECT_EQ(store->mutationErrorMessage.get(), std::string(DictionaryStore::kEmptyCanonicalMessage));
    EXPECT_FALSE(store->updateHotword(first, "丙丁"));
    EXPECT_EQ(store->mutationErrorMessage.get(), std::string("“丙丁”已经存在，请直接编辑已有词条。"));
    // An id that is no longer in the list is reported as stale. This differs from deletion, where
    // an unknown id succeeds and still writes.
    EXPECT_FALSE(store->updateHotword(Uuid::random(), "戊己"));
    EXPECT_EQ(store->mutationErrorMessage.get(), std::string(DictionaryStore::kStaleTermMessage));
    EXPECT_FALSE(store->pinHotword(Uuid::random()));
    EXPECT_FALSE(store->setHotwordPaused(Uuid::random(), true));
    // Still 2 from the two additions, so none of the refused edits above caused a write.
    EXPECT_EQ(store->document().revision, 2);

    // Updating a term to its own text succeeds; given wrong forms are cleaned.
    EXPECT_TRUE(store->updateHotword(first, "甲乙", std::vector<std::string>{" 甲一 ", "", "甲乙", "甲一", "家乙"}));
    EXPECT_FALSE(store->mutationErrorMessage.get());
    // Of the five forms given, 甲一 is trimmed and kept, the empty one is dropped, 甲乙 goes because
    // it is the term itself, the second 甲一 is a repeat, and 家乙 stays.
    EXPECT_EQ(store->words.get()[1].wrongForms, (std::vector<std::string>{"甲一", "家乙"}));
    // Without a list the wrong forms stay.
    EXPECT_TRUE(store->updateHotword(first, "甲乙丙"));
    EXPECT_EQ(store->words.get()[1].wrongForms, (std::vector<std::string>{"甲一", "家乙"}));
    // A word with wrong forms puts them in brackets behind the term, while a word without any
    // gives the bare term.
    EXPECT_EQ(hints(), (std::vector<std::string>{"丙丁", "甲乙丙（误识别：甲一、家乙）"}));

    // Pausing takes the word out of the hint lines and the boost set, though it stays in the word
    // list.
    ASSERT_TRUE(store->setHotwordPaused(first, true));
    EXPECT_EQ(hints(), std::vector<std::string>{"丙丁"});
    for (const auto& item : store->currentMemorySnapshot()->asrBoostSet) EXPECT_NE(item.canonical, "甲乙丙");
}

// A paused status has lost what the word was before, so resuming picks one by origin: provisional
// for a learned word, pinned for one the user entered. Any other status is kept.
TEST_F(DictionaryStoreTest, ResumingRestoresStatusByOrigin) {
    struct Case {
        bool autoLearned;
        TermMemoryStatus before;
        TermMemoryStatus after;
    };
    const Case cases[] = {
        {true, TermMemoryStatus::paused, TermMemoryStatus::provisional},
        {false, TermMemoryStatus::paused, TermMemoryStatus::pinned},
        {false, TermMemoryStatus::active, TermMemoryStatus::active},
        {true, TermMemoryStatus::provisional, TermMemoryStatus::provisional},
    };
    auto store = makeStore();
    std::vector<Hotword> words;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Hotword h;
        h.id = Uuid::random();
        h.term = "词条" + std::to_string(i);
        h.autoLearned = cases[i].autoLearned;
        h.memoryStatus = cases[i].before;
        // Every row starts out disabled, so the check for enabled below also covers the two rows
        // whose status does not change.
        h.memoryUserOverride = TermMemoryUserOverride::disabled;
        words.push_back(h);
    }
    // Storing the whole list at once keeps the given order, so index i below is the word built
    // from case i.
    ASSERT_TRUE(store->persist(words));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(store->setHotwordPaused(words[i].id, false));
        const Hotword& w = store->words.get()[i];
        EXPECT_EQ(w.memoryStatus, cases[i].after);
        EXPECT_EQ(w.memoryUserOverride, TermMemoryUserOverride::enabled);
        EXPECT_FALSE(w.isPaused());
    }
}

// Working on a paused word counts as wanting it back. Both calls switch it on again, but only
// pinning changes its status.
TEST_F(DictionaryStoreTest, EditingOrPinningAPausedWordEnablesIt) {
    auto store = makeStore();
    Hotword learned;
    learned.id = Uuid::random();
    learned.term = "澜湾塔";
    learned.autoLearned = true;
    learned.source = "external_edit";
    learned.memoryStatus = TermMemoryStatus::provisional;
    learned.memoryUserOverride = TermMemoryUserOverride::disabled;
    ASSERT_TRUE(store->persist({learned}));
    // The status is provisional and not paused, so the override alone is what keeps the word out
    // of the boost set.
    ASSERT_TRUE(store->currentMemorySnapshot()->asrBoostSet.empty());

    ASSERT_TRUE(store->updateHotword(learned.id, "澜湾塔", std::vector<std::string>{"兰湾塔"}));
    EXPECT_EQ(store->words.get()[0].memoryUserOverride, TermMemoryUserOverride::enabled);
    // Editing does not promote a learned word: it stays provisional until it is pinned.
    EXPECT_EQ(store->words.get()[0].memoryStatus, TermMemoryStatus::provisional);
    EXPECT_EQ(store->currentMemorySnapshot()->asrBoostSet.size(), 1u);

    ASSERT_TRUE(store->setHotwordPaused(learned.id, true));
    ASSERT_TRUE(store->pinHotword(learned.id));
    EXPECT_EQ(store->words.get()[0].memoryUserOverride, TermMemoryUserOverride::enabled);
    EXPECT_EQ(store->words.get()[0].memoryStatus, TermMemoryStatus::pinned);
    EXPECT_EQ(store->document().terms[0].status, TermMemoryStatus::pinned);
    EXPECT_EQ(store->currentMemorySnapshot()->asrBoostSet.size(), 1u);
}

TEST_F(DictionaryStoreTest, WordsSurviveARestartWithTheirClassification) {
    // Declared outside the scope so that the id survives the first store. The second store then
    // knows the word only from the file.
    Uuid id;
    {
        auto store = makeStore();
        ASSERT_TRUE(store->addHotword("澜湾塔"));
        id = store->words.get()[0].id;
        ASSERT_TRUE(store->updateHotword(id, "澜湾塔", std::vector<std::string>{"兰湾塔"}));
        ASSERT_TRUE(store->setHotwordPaused(id, true));
    }
    auto store = makeStore();
    ASSERT_EQ(store->words.get().size(), 1u);
    const Hotword& w = store->words.get()[0];
    EXPECT_EQ(w.id, id);
    EXPECT_EQ(w.source, "manual");
    EXPECT_EQ(w.wrongForms, std::vector<std::string>{"兰湾塔"});
    EXPECT_EQ(w.memorySource, TermMemorySource::explicitUser);
    // The status is still pinned although the word is paused, so pausing must not overwrite the
    // status in the file.
    EXPECT_EQ(w.memoryStatus, TermMemoryStatus::pinned);
    EXPECT_TRUE(w.isPaused());
    // Adding, updating and pausing made three writes, and loading the finished document adds none.
    EXPECT_EQ(store->document().revision, 3);
}

// The expected text fixes the key order and shows the lower-case id coming out in upper case.
// Optional fields without a value are left out and not written as null.
TEST(HotwordTest, JsonUsesCamelCaseKeysAndOmitsAbsentFields) {
    Hotword h;
    h.id = *Uuid::parse("6f1d3c2a-0b4e-4d8f-9a61-2c3b4d5e6f70");
    h.term = "澜湾塔";
    h.wrongForms = std::vector<std::string>{"兰湾塔"};
    h.memoryUserOverride = TermMemoryUserOverride::disabled;
    const Json j = h.toJson();
    EXPECT_EQ(json::writeCompact(j),
              R"({"auto":false,"id":"6F1D3C2A-0B4E-4D8F-9A61-2C3B4D5E6F70","memoryUserOverride":"disabled",)"
              R"("term":"澜湾塔","wrongForms":["兰湾塔"]})");
    EXPECT_EQ(Hotword::fromJson(j), h);
    // This object lacks the id, and the next one has a status that does not exist. Both must
    // throw, not fall back to a default.
    EXPECT_THROW(Hotword::fromJson(Json{{"term", "x"}, {"auto", false}}), DecodeError);
    EXPECT_THROW(Hotword::fromJson(Json{{"id", h.id.text()}, {"term", "x"}, {"auto", false}, {"memoryStatus", "gone"}}),
                 DecodeError);
}

// A pack decides first, before the source text. Without one, the source text decides, and a
// learned word with neither counts as an older automatic one.
TEST(HotwordTest, EntryDerivesItsClassificationFromAWordWithoutMemoryFields) {
    test::TempHome home;  // new entries are stamped with this device's identifier
    using S = TermMemorySource;
    using St = TermMemoryStatus;
    using K = TermMemoryKind;
    using O = TermMemoryUserOverride;
    struct Case {
        const char* name;
        std::optional<std::string> pack;
        std::optional<std::string> source;
        bool autoLearned;
        S expectedSource;
        St status;
        K kind;
        TermMemoryScope scope;
        O userOverride;
    };
    const TermMemoryScope global{TermMemoryScopeKind::global, {}};
    const TermMemoryScope ai{TermMemoryScopeKind::industry, "AI"};
    const Case cases[] = {
        {"typed", {}, "manual", false, S::explicitUser, St::pinned, K::unclassified, global, O::enabled},
        {"learned from an edit",
         {},
         "external_edit",
         true,
         S::observedCorrection,
         St::provisional,
         K::unclassified,
         global,
         O::enabled},
        {"learned from the history",
         {},
         "explicit_history_correction",
         true,
         S::observedCorrection,
         St::provisional,
         K::unclassified,
         global,
         O::enabled},
        {"older automatic", {}, {}, true, S::legacyAuto, St::pinned, K::unclassified, global, O::enabled},
        {"pack word", " AI ", {}, false, S::presetPack, St::pinned, K::industryTerm, ai, O::inherit},
        {"the pack wins", "AI", "external_edit", true, S::presetPack, St::pinned, K::industryTerm, ai, O::inherit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hotword h;
        h.id = Uuid::random();
        h.term = " 词条 ";
        h.pack = c.pack;
        h.source = c.source;
        h.autoLearned = c.autoLearned;
        // The date passed in becomes both the creation time and the sync time, so the checks below
        // can expect exactly 100.
        const TermMemoryEntry e = h.toEntry(nullptr, Date{100});
        EXPECT_EQ(e.canonical, "词条");
        EXPECT_EQ(e.source, c.expectedSource);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.scope, c.scope);
        EXPECT_EQ(e.userOverride, c.userOverride);
        // The pack name is trimmed like the term, so \" AI \" and \"AI\" give the same pack id and
        // the same industry scope.
        EXPECT_EQ(e.packID, c.pack ? std::optional<std::string>(text::trim(*c.pack)) : std::nullopt);
        EXPECT_EQ(e.createdAt, Date{100});
        ASSERT_TRUE(e.sync);
        EXPECT_EQ(e.sync->updatedAt, Date{100});
        EXPECT_FALSE(e.sync->deleted);
        // The source text is kept as it was even when the pack overrules it: the last row is a
        // preset word and still records external_edit.
        EXPECT_EQ(e.legacySource, c.source);
    }
}

TEST_F(DictionaryStoreTest, EntryFieldsTheWordsDoNotCarrySurviveAWrite) {
    // Aliases, confidence, negative count and configuration version are not on the page, so
    // a write must take them from the stored entry.
    writeText(
        dictionaryPath(),
        R"({"revision":4,"schema_version":2,"terms":[{"aliases":["DeepSeek"],"canonical":"深度求索",)"
        R"("confidence":0.5,"config_version":"c1","evidence_count":3,"id":"0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B",)"
        R"("negative_count":2,"policies":{"asr_boost":true,"normalize":false,"protect":true,"t3_shadow_check":true},)"
        R"("scope":{"id":"p","kind":"project"},"source":"imported","status":"active","type":"person",)"
        R"("user_override":"inherit","wrong_form_evidence":{},"wrong_forms":[]}]})");
    auto store = makeStore();
    ASSERT_FALSE(store->loadFailed());
    ASSERT_TRUE(store->addHotword("新词"));

    // The new word went to the front, so the stored entry is now at index 1.
    const TermMemoryEntry& e = store->document().terms.at(1);
    EXPECT_EQ(e.canonical, "深度求索");
    EXPECT_EQ(e.aliases, std::vector<std::string>{"DeepSeek"});
    EXPECT_EQ(e.confidence, 0.5);
    EXPECT_EQ(e.negativeCount, 2);
    EXPECT_EQ(e.configVersion, "c1");
    EXPECT_EQ(e.evidenceCount, 3);
    EXPECT_EQ(e.kind, TermMemoryKind::person);
    EXPECT_EQ(e.scope, (TermMemoryScope{TermMemoryScopeKind::project, "p"}));
    EXPECT_EQ(e.source, TermMemorySource::imported);
    EXPECT_EQ(e.status, TermMemoryStatus::active);
    EXPECT_EQ(e.userOverride, TermMemoryUserOverride::inherit);
    EXPECT_EQ(fileJson()["terms"][1]["aliases"], Json::array({"DeepSeek"}));
    // The file said revision 4 and the single addition makes it 5. Loading a document in the
    // current form does not write.
    EXPECT_EQ(store->document().revision, 5);
}

// Writes reuse what they can of the previous write for words that did not change. Whatever
// changed, the file, the document and the hint lines must be exactly what a rebuild from
// scratch gives.
TEST_F(DictionaryStoreTest, EveryWriteEqualsARebuildFromScratch) {
    // An entry with fields the words do not carry, read from the file as a user has it.
    writeText(
        dictionaryPath(),
        R"({"revision":4,"schema_version":2,"terms":[{"aliases":["DeepSeek"],"canonical":"深度求索",)"
        R"("confidence":0.5,"evidence_count":3,"id":"0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B",)"
        R"("negative_count":2,"policies":{"asr_boost":true,"normalize":false,"protect":true,"t3_shadow_check":true},)"
        R"("scope":{"kind":"global"},"source":"imported","status":"active","type":"person",)"
        R"("user_override":"inherit","wrong_form_evidence":{},"wrong_forms":[]}]})");
    auto store = makeStore();
    ASSERT_FALSE(store->loadFailed());
    auto initial = store->words.get();
    Hotword personal = DictionaryStore::manualHotword("客户名称");
    personal.wrongForms = std::vector<std::string>{"客服名称", "课户名称"};
    initial.push_back(personal);
    for (const char* term : {"应收账款", "净利润", "资产负债表"}) initial.push_back(presetWord(term, "finance"));
    // This first write gives the later ones something to reuse: an imported entry, a personal word
    // with wrong forms and three pack words.
    ASSERT_TRUE(store->persist(initial));

    const auto idOf = [&](std::string_view term) {
        const Hotword* w = find(*store, term);
        // An unknown term gives a random id, so an update or a pause that looks up a wrong name is
        // refused and fails the test without following a null pointer.
        return w ? w->id : Uuid::random();
    };
    // Changes fields that the store has no edit call for, by storing a changed copy of the whole
    // list.
    const auto edited = [&](std::string_view term, const std::function<void(Hotword&)>& edit) {
        auto next = store->words.get();
        for (auto& w : next)
            if (w.term == term) edit(w);
        return store->persist(std::move(next));
    };
    // Kept outside the table because two rows share it: one fills it before deleting the word, and
    // a later row puts that word back.
    std::optional<Hotword> deleted;
    // The rows build on each other and must run in this order. The second one renames 客户名称 to
    // 客户名字, for example, and the third looks the word up under its new name.
    const std::pair<const char*, std::function<bool()>> changes[] = {
        {"nothing changed", [&] { return store->persist(store->words.get()); }},
        {"term edited", [&] { return store->updateHotword(idOf("客户名称"), "客户名字"); }},
        {"wrong forms edited", [&] { return store->updateHotword(idOf("客户名字"), "客户名字", {{"客服名字"}}); }},
        {"word paused", [&] { return store->setHotwordPaused(idOf("净利润"), true); }},
        {"pack changed", [&] { return edited("应收账款", [](Hotword& w) { w.pack = "legal"; }); }},
        {"evidence counted", [&] { return edited("深度求索", [](Hotword& w) { w.evidenceCount = 9; }); }},
        {"word added in front", [&] { return store->addHotword("新词"); }},
        {"word deleted",
         [&] {
             // Copied before the deletion, because find() points into the list that the deletion
             // is about to change.
             deleted = *find(*store, "资产负债表");
             return store->deleteHotword(deleted->id);
         }},
        {"nothing changed after a deletion", [&] { return store->persist(store->words.get()); }},
        {"deleted word back",
         [&] {
             auto next = store->words.get();
             // The word returns with its old id while its tombstone is still in the document, so
             // the write has to turn that entry live again without listing the id twice.
             next.push_back(*deleted);
             return store->persist(std::move(next));
         }},
        {"order reversed",
         [&] {
             auto next = store->words.get();
             std::reverse(next.begin(), next.end());
             return store->persist(std::move(next));
         }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        // A copy, since the rebuild needs the document as it was before the change, tombstones
        // included.
        const TermMemoryDocument before = store->document();
        home.loop().advance(Millis{1'500});
        ASSERT_TRUE(change());
        const TermMemoryDocument& after = store->document();
        ASSERT_TRUE(after.updatedAt);
        // Uses the time stamp of the write itself, so that a difference can only come from the
        // content.
        TermMemoryDocument expected = DictionaryStore::rebuildDocument(before, store->words.get(), *after.updatedAt);
        // The catalogue and the selected packs come from the earlier document, so the comparison
        // demands that a change to the words leaves both alone.
        expected.industryCatalog = before.industryCatalog;
        expected.selectedIndustryPackIDs = before.selectedIndustryPackIDs;
        EXPECT_EQ(after, expected);
        // Compares the decrypted bytes as well, because text reused from an earlier write could be
        // out of date even when the document in memory is right.
        EXPECT_EQ(DataCrypto::decrypt(fileBytes()), termjson::encode(expected));
        EXPECT_EQ(hints(), DictionaryStore::hintLines(store->words.get()));
    }
}

// Entries kept from the previous write are not checked again, the others are: an invalid word
// beside unchanged ones is refused and nothing is written.
TEST_F(DictionaryStoreTest, InvalidWordBesideUnchangedOnesIsRefused) {
    const std::pair<const char*, std::function<void(std::vector<Hotword>&)>> cases[] = {
        {"blank term", [](std::vector<Hotword>& words) { words[1].term = "  "; }},
        {"id twice", [](std::vector<Hotword>& words) { words.push_back(words[0]); }},
    };
    for (const auto& [what, spoil] : cases) {
        SCOPED_TRACE(what);
        auto store = makeStore();
        for (const char* term : {"甲乙", "丙丁", "戊己"}) ASSERT_TRUE(store->addHotword(term));
        // Stores the unchanged list once more, so that the entries beside the spoiled one have a
        // previous write to be taken from.
        ASSERT_TRUE(store->persist(store->words.get()));
        const std::string bytes = fileBytes();
        auto next = store->words.get();
        spoil(next);
        EXPECT_FALSE(store->persist(next));
        // The message tells a refused document from a failed write: this one is stopped before any
        // bytes go out.
        EXPECT_EQ(store->mutationErrorMessage.get(), std::string(DictionaryStore::kPrepareFailedMessage));
        EXPECT_EQ(fileBytes(), bytes);
        // Removes the file so that the next case starts empty. Its additions would otherwise be
        // refused as duplicates.
        std::filesystem::remove(dictionaryPath());
    }
}

// A reader may see the same revision many times but must not see an older one after a newer one,
// whatever the main thread is writing.
TEST_F(DictionaryStoreTest, ReaderThreadCopiesSnapshotWhileMainThreadPersists) {
    auto store = makeStore();
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> lastSeen{0};
    std::atomic<bool> wentBackwards{false};
    std::thread reader([&] {
        while (!done.load()) {
            const auto snapshot = store->currentMemorySnapshot();
            const auto revision = snapshot->documentRevision;
            if (revision < lastSeen.load()) wentBackwards = true;
            lastSeen = revision;
            // Touch the contents, as a session building its projections would.
            std::size_t chars = snapshot->version.size();
            for (const auto& item : snapshot->asrBoostSet) chars += item.canonical.size();
            (void)chars;
        }
    });
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(store->addHotword("词条" + std::to_string(i)));
    done = true;
    reader.join();
    EXPECT_FALSE(wentBackwards);
    // Each of the 25 additions is one write on top of an empty dictionary, so the last snapshot
    // shows revision 25.
    EXPECT_EQ(store->currentMemorySnapshot()->documentRevision, 25);
}

}  // namespace
}  // namespace quillon
