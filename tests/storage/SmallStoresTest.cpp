/*
 * Most tests here walk a table of cases, writing plain JSON into a store's file, opening the store
 * on it, calling it and checking the answer together with the file. Loading accepts such plain
 * text, while the saves checked here leave an encrypted file. A file that does not decode counts
 * as empty and is put aside by the first save. The profile differs from the other stores in that
 * it is only read.
 */
#include <thread>

#include "StoreTestSupport.h"
#include "base/Json.h"
#include "storage/EditCompatStore.h"
#include "storage/LearningEventStore.h"
#include "storage/PendingEditStore.h"
#include "storage/ProfileStore.h"

namespace quillon {
namespace {

using test::fixtureText;
using test::keptAside;
using test::readStoreJson;
using test::readText;
using test::writeText;

class SmallStoresTest : public test::SealedHomeTest {};

DictionaryLearningResult learned(std::string wrong, std::string correct,
                                 DictionaryLearningSource source = DictionaryLearningSource::externalEdit) {
    // The two flags have opposite values so that swapping them on the way into an event would
    // show, and the date has a half second so that rounding would show.
    DictionaryLearningResult r;
    r.id = Uuid::random();
    r.wrong = std::move(wrong);
    r.correct = std::move(correct);
    r.source = source;
    r.createdTerm = true;
    r.addedWrongForm = false;
    r.evidenceCount = 3;
    r.date = Date{812345678.5};
    return r;
}

// --- learning events ---------------------------------------------------------------------

TEST_F(SmallStoresTest, SuppressionNeedsAnIgnoredOrRejectedEventForTheTrimmedPair) {
    writeText(home.dataFile("learning_events.json"), fixtureText("learning-events.json"));
    LearningEventStore store(home.dataFile("learning_events.json"));
    ASSERT_EQ(store.events().size(), 3u);
    struct Case {
        const char* wrong;
        const char* correct;
        bool suppressed;
    };
    // Both sides lose white space and punctuation at their ends, ASCII or full-width, and are then
    // compared exactly and in this direction. For example, the third case reduces to A and B,
    // which the file holds as rejected, whereas B to A is a different pair.
    const std::vector<Case> cases{
        {"A，", " B", true},  // rejected; full-width comma and a space trimmed
        {"A", "B", true},
        {"\n（A）\t", "“B”。", true},  // brackets, quotes and line breaks at both ends
        {"派森", "Python", true},      // ignored
        {"《派森》", "Python!", true},
        {"E", "F", false},    // accepted events never suppress
        {"A", "b", false},    // exact comparison
        {"A B", "B", false},  // only the ends are trimmed
        {"B", "A", false},
        {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.isSuppressed(c.wrong, c.correct), c.suppressed) << c.wrong << " -> " << c.correct;
}

TEST_F(SmallStoresTest, RecordStoresAnAcceptedEventAndKeepsTheNewest500) {
    // 501 events as an older version may have left them: kept as read until the next record.
    Json list = Json::array();
    // The dates rise with the index although the store keeps its newest event in front. This
    // separates position from date: the cut goes by position, so w0 with the earliest date stays
    // and w500 with the latest goes.
    for (int i = 0; i < 501; ++i)
        list.push_back(Json{{"id", Uuid::random().text()},
                            {"wrong", "w" + std::to_string(i)},
                            {"correct", "c"},
                            {"source", "external_edit"},
                            {"createdTerm", false},
                            {"addedWrongForm", false},
                            {"status", "accepted"},
                            {"date", 1000.0 + i}});
    writeText(home.dataFile("learning_events.json"), list.dump());
    LearningEventStore store(home.dataFile("learning_events.json"));
    // Loading does not enforce the limit. The record below puts its event in front, making 502,
    // and then drops the last two.
    EXPECT_EQ(store.events().size(), 501u);

    const auto result = learned("拍森", "Python", DictionaryLearningSource::explicitHistoryCorrection);
    store.record(result);
    const auto events = store.events();
    ASSERT_EQ(events.size(), 500u);
    const auto& e = events.front();
    // The event gets an identifier of its own, so the one in the learning result cannot be used to
    // find it.
    EXPECT_NE(e.id, result.id);
    EXPECT_EQ(e.wrong, "拍森");
    EXPECT_EQ(e.correct, "Python");
    EXPECT_EQ(e.source, "explicit_history_correction");
    EXPECT_TRUE(e.createdTerm);
    EXPECT_FALSE(e.addedWrongForm);
    // The status is set by the store, as the result built above names none. Accepted events do not
    // suppress, so recording a pair never blocks it.
    EXPECT_EQ(e.status, "accepted");
    EXPECT_EQ(e.date, result.date);
    EXPECT_EQ(events[1].wrong, "w0");
    EXPECT_EQ(events.back().wrong, "w498");  // w499 and w500 went

    const Json onDisk = readStoreJson(store.filePath());
    ASSERT_TRUE(onDisk.is_array());
    EXPECT_EQ(onDisk.size(), 500u);
    EXPECT_EQ(onDisk[0]["source"], "explicit_history_correction");
    EXPECT_TRUE(DataCrypto::isEncrypted(readText(store.filePath())));
    LearningEventStore reloaded(store.filePath());
    EXPECT_EQ(reloaded.events(), events);
}

// --- pending edits -----------------------------------------------------------------------

TEST_F(SmallStoresTest, TakingThePendingEditsEmptiesTheSealedFile) {
    struct Case {
        const char* what;
        std::string fileBytes;  // empty: no file
        std::size_t taken;
    };
    const std::vector<Case> cases{
        {"three queued items", fixtureText("pending-edits-three.json"), 3},
        {"no file", "", 0},
        {"an empty queue", "[]", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the "no file" case would find the file that the case before it left behind.
        std::filesystem::remove_all(home.dataDirectory());
        if (!c.fileBytes.empty()) writeText(home.dataFile("pending_edits.json"), c.fileBytes);
        PendingEditStore store(home.dataFile("pending_edits.json"));
        EXPECT_EQ(store.items().size(), c.taken);
        // Taking saves even when there was nothing to take, so the case without a file also ends
        // with an encrypted empty array on disk.
        const auto taken = store.takeAll();
        EXPECT_EQ(taken.size(), c.taken);
        EXPECT_TRUE(store.items().empty());
        EXPECT_TRUE(DataCrypto::isEncrypted(readText(store.filePath())));
        EXPECT_EQ(readStoreJson(store.filePath()), Json::array());
    }
    writeText(home.dataFile("x.json"), fixtureText("pending-edits-three.json"));
    PendingEditStore three(home.dataFile("x.json"));
    // Reading the items, unlike taking them, leaves the queue as it is and gives them in file
    // order.
    const auto items = three.items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].before, "二");
    EXPECT_EQ(items[1].after, "贰");
    EXPECT_EQ(items[1].date, Date{790000001});
}

// --- edit compatibility ------------------------------------------------------------------

TEST_F(SmallStoresTest, EditCompatibilityOnlyEverGainsReadability) {
    const std::string path = home.dataFile("editcompat.json");
    writeText(path, fixtureText("editcompat.json"));
    auto store = std::make_shared<EditCompatStore>(path);
    struct Case {
        const char* app;
        bool readable;
        bool result;   // a new unreadable entry
        bool written;  // the file changed
        std::map<std::string, bool> after;
    };
    // The steps run in order on one store, so each expected map builds on the steps before it. An
    // app may go from unreadable to readable but not back, and blank names are ignored. The result
    // is true only for an app first seen as unreadable: Terminal turning readable is written to
    // the file yet returns false, while the trimmed Mail is new and returns true.
    const std::vector<Case> steps{
        {"Notes", false, false, false, {{"Notes", true}, {"Terminal", false}}},
        {"Notes", true, false, false, {{"Notes", true}, {"Terminal", false}}},
        {"Terminal", false, false, false, {{"Notes", true}, {"Terminal", false}}},
        {"Terminal", true, false, true, {{"Notes", true}, {"Terminal", true}}},
        {"   ", true, false, false, {{"Notes", true}, {"Terminal", true}}},
        {"", false, false, false, {{"Notes", true}, {"Terminal", true}}},
        {" Mail \n", false, true, true, {{"Mail", false}, {"Notes", true}, {"Terminal", true}}},
        {"Mail", false, false, false, {{"Mail", false}, {"Notes", true}, {"Terminal", true}}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.app) + (s.readable ? " readable" : " unreadable"));
        const std::string before = readText(path);
        int publications = 0;
        // A new subscription and counter per step tie the count to that step: one publication when
        // the file changes, none when the call has no effect.
        auto sub = store->apps.subscribe([&](const auto&) { ++publications; });
        EXPECT_EQ(store->recordCapability(s.app, s.readable), s.result);
        EXPECT_EQ(store->apps.get(), s.after);
        EXPECT_EQ(readText(path) != before, s.written);
        EXPECT_EQ(publications, s.written ? 1 : 0);
    }
    EXPECT_EQ(readStoreJson(path), (Json{{"Mail", false}, {"Notes", true}, {"Terminal", true}}));
}

// --- profile -----------------------------------------------------------------------------

TEST_F(SmallStoresTest, ProfileGivesTheConfirmedPromptLines) {
    struct Case {
        const char* what;
        std::string fileBytes;  // empty: no file
        std::vector<std::string> lines;
        std::vector<std::string> bans;
    };
    // An unconfirmed preference gives no prompt line. In the last case the missing tasks make the
    // whole profile fail to load, so its ban on "x" is lost too instead of being salvaged.
    const std::vector<Case> cases{
        {"two preferences, the second confirmed",
         fixtureText("profile-two-preferences.json"),
         {"使用书面语"},
         {"不要用感叹号"}},
        {"no file", "", {}, {}},
        {"a profile without tasks does not load", R"({"preferences":[],"bans":["x"],"domains":[]})", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home.dataDirectory());
        if (!c.fileBytes.empty()) writeText(home.dataFile("profile.json"), c.fileBytes);
        ProfileStore store(home.dataFile("profile.json"));
        EXPECT_EQ(store.confirmedPromptLines(), c.lines);
        EXPECT_EQ(store.profile->bans, c.bans);
        // The program never writes the profile.
        EXPECT_EQ(readText(home.dataFile("profile.json")), c.fileBytes);
    }
    writeText(home.dataFile("profile.json"), fixtureText("profile-two-preferences.json"));
    ProfileStore store(home.dataFile("profile.json"));
    const auto& p = store.profile.get();
    ASSERT_EQ(p.preferences.size(), 2u);
    EXPECT_EQ(p.preferences[1].confirmedAt, Date{800000000});
    ASSERT_TRUE(p.preferences[1].sync.has_value());
    EXPECT_EQ(p.preferences[1].sync->platform, "macOS");
    EXPECT_EQ(p.tasks.at("邮件"), 4);
    // The conversion to JSON and back is checked in memory, because this store has no save that
    // would exercise it.
    EXPECT_EQ(Profile::fromJson(p.toJson()), p);
}

// --- every store keeps an undecodable file aside -------------------------------------------

TEST_F(SmallStoresTest, UndecodableFilesAreKeptAsideByTheFirstSave) {
    struct Case {
        const char* file;
        std::string badBytes;
        std::function<void(const std::string&)> openAndSave;
    };
    // The texts are valid JSON of the wrong shape: an event with only an identifier, an object in
    // place of an array, and a string in place of a boolean. Each store is a temporary that is
    // gone when its call returns, and no loop is run, so the save has to finish within the call.
    const std::vector<Case> cases{
        {"learning_events.json", R"([{"id":"x"}])",
         [](const std::string& p) { LearningEventStore(p).record(learned("a", "b")); }},
        {"pending_edits.json", R"({"before":"a"})", [](const std::string& p) { PendingEditStore(p).takeAll(); }},
        {"editcompat.json", R"({"Notes":"yes"})",
         [](const std::string& p) { std::make_shared<EditCompatStore>(p)->recordCapability("Mail", true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = home.dataFile(c.file);
        writeText(path, c.badBytes);
        c.openAndSave(path);
        // Exactly one file may be set aside, holding the original bytes, while the store's own
        // path already has the newly encrypted content.
        const auto aside = keptAside(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), c.badBytes);
        EXPECT_TRUE(DataCrypto::isEncrypted(readText(path)));
    }
}

}  // namespace
}  // namespace quillon
