/*
 * Runs the history store against a file in a temporary home and checks that its published list and
 * the file agree through loading, adding, editing, clearing and pruning. New entries go to the
 * front of the list. A file that cannot be decoded gives an empty list and stays untouched until
 * the next save moves it aside. The retention setting reaches the store through a callback, and
 * the current time comes from the fixture's clock, so tests can change both while a store is open.
 * The statistics and the text formatters are checked at their limits.
 */
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "StoreTestSupport.h"
#include "base/Json.h"
#include "storage/HistoryStore.h"
#include "support/ScopedTimeZone.h"

namespace quillon {
namespace {

using test::fixtureText;
using test::keptAside;
using test::localTime;
using test::readStoreJson;
using test::readText;
using test::ScopedTimeZone;
using test::writeText;

// Retention counts in fixed spans of 24 hours, while the statistics further down go by calendar
// days.
constexpr double kDay = 86400.0;

HistoryEntry entryAt(double unixSeconds, std::string text, std::optional<HistoryKind> kind = HistoryKind::dictation,
                     std::string app = "Notes", std::optional<double> duration = 1.0) {
    HistoryEntry e;
    e.id = Uuid::random();
    e.date = Date::fromUnixSeconds(unixSeconds);
    // Copied before the next line moves text away; in the other order raw would be left without
    // the content.
    e.raw = text;
    e.text = std::move(text);
    e.app = std::move(app);
    e.duration = duration;
    e.kind = kind;
    return e;
}

// The history text has two writers, one that builds it directly and one that goes through a JSON
// tree. Their output must match byte for byte, or the file would depend on which one ran.
TEST(HistoryEncodingTest, DirectTextEqualsTheTreeWriter) {
    // The entries gather what the two writers could treat differently: escapes and control
    // characters, absent optional fields, a NaN duration, broken UTF-8, an encoded surrogate half,
    // and very large or very small numbers.
    std::vector<HistoryEntry> entries{
        entryAt(1800000000.25, "今天\"开会\"\\/\n\t\x01 😀 e\u0301", HistoryKind::dictation, "Mail", 4.5),
        entryAt(-5.0, "", std::nullopt, "", std::nullopt),
        entryAt(1e15, "answer", HistoryKind::quickQA, "快问快答", std::numeric_limits<double>::quiet_NaN()),
        entryAt(0.1, "bad \xff\xc3 bytes", HistoryKind::dictation, "App\xed\xa0\x80", 1e-7),
    };
    entries[0].sync = SyncMeta{"linux", 1, Date{812345678.123456789}, "DEVICE-1", false};
    // Negative zero and a negative version are included because number formatting may drop or move
    // the sign.
    entries[3].sync = SyncMeta{"mac\u00e9", -3, Date{-0.0}, "", true};
    EXPECT_EQ(encodeHistoryText(entries), json::writeCompact(encodeHistory(entries)));
    EXPECT_EQ(encodeHistoryText({}), "[]");
}

class HistoryStoreTest : public test::SealedHomeTest {
protected:
    std::string path() const { return home.dataFile("history.json"); }

    // Writes the entries as a plain history file, as an older version or a hand would.
    void writeHistory(const std::vector<HistoryEntry>& entries) {
        writeText(path(), json::writeCompact(encodeHistory(entries)));
    }
    // Opens a store on the fixture's path. A second call within a test stands for a later run,
    // since it sees only what was saved.
    std::shared_ptr<HistoryStore> open(std::optional<std::int64_t> retentionDays = std::nullopt) {
        return std::make_shared<HistoryStore>(path(), [retentionDays] { return retentionDays; });
    }
    // Reads the file and not the store, so a change that was published but never saved does not
    // show up.
    std::vector<std::string> textsOnDisk() const {
        std::vector<std::string> out;
        for (const auto& e : decodeHistory(readStoreJson(path()))) out.push_back(e.text);
        return out;
    }
};

// --- loading and keeping files aside -----------------------------------------------------

TEST_F(HistoryStoreTest, UndecodableFileIsKeptAsideBeforeTheNextSave) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // One bad entry or field makes the whole file undecodable; the good entries are not picked
    // out. The sealed case has 40 bytes behind the marker, enough for a nonce and a tag, so it
    // fails on authentication and not on length.
    const std::vector<Case> cases{
        {"one entry with an unknown kind", fixtureText("history-one-bad-entry.json")},
        {"truncated JSON", "[{\"id\":\"0B0A3E0C-6C3B-4F62-9D3A-5B3C2A1E0F01\",\"date\":1"},
        {"a required field missing", R"([{"id":"0B0A3E0C-6C3B-4F62-9D3A-5B3C2A1E0F01","date":1,"raw":"","text":""}])"},
        {"a sealed file under another key", std::string("QNENC1") + std::string(40, '\x01')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the copies that the previous case left aside, which would upset the count of
        // one.
        std::filesystem::remove_all(home.dataDirectory());
        // An empty fixture would test some other case than the one named.
        ASSERT_FALSE(c.bytes.empty());
        writeText(path(), c.bytes);

        auto store = open();
        EXPECT_TRUE(store->entries->empty());
        // Loading alone touches nothing.
        EXPECT_EQ(readText(path()), c.bytes);
        EXPECT_TRUE(keptAside(path()).empty());

        store->addDictation("新的", "新的。", "Notes", 2);
        const auto aside = keptAside(path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), c.bytes);
        // Only the new entry is in the file; the old content lives on in the copy aside and is not
        // merged.
        EXPECT_EQ(textsOnDisk(), std::vector<std::string>{"新的。"});
        EXPECT_EQ(test::fileMode(path()), 0600);

        // Later saves replace the good file; the copy kept aside stays the only one.
        store->addDictation("再来", "再来。", "Notes", 1);
        EXPECT_EQ(keptAside(path()).size(), 1u);
    }
}

TEST_F(HistoryStoreTest, PlainHandWrittenFileLoadsAndIsSealedByTheNextSave) {
    writeText(path(), fixtureText("history-hand-written.json"));
    auto store = open();
    ASSERT_EQ(store->entries->size(), 1u);
    const auto& e = store->entries->front();
    EXPECT_EQ(e.id.text(), "0B0A3E0C-6C3B-4F62-9D3A-5B3C2A1E0F03");
    // An entry without a kind keeps that gap in memory and is still treated as a dictation.
    EXPECT_FALSE(e.kind.has_value());
    EXPECT_FALSE(e.duration.has_value());
    EXPECT_TRUE(e.isDictation());

    // There are no quick entries to remove, but clear saves all the same. That rewrites the plain
    // file in sealed form without changing its entry.
    store->clear(HistoryKind::quickQA);
    EXPECT_TRUE(DataCrypto::isEncrypted(readText(path())));
    EXPECT_EQ(textsOnDisk(), std::vector<std::string>{"没有类型。"});
    EXPECT_TRUE(keptAside(path()).empty());
}

TEST_F(HistoryStoreTest, EntriesRoundTripThroughTheSealedFile) {
    auto store = open();
    store->addDictation("原文", "原文。", "Mail", 4.25);
    const Uuid quick = store->addQuickEntry("问", "答");
    auto again = open();
    // The newest entry is at the front, so the quick one added last comes before the dictation.
    ASSERT_EQ(again->entries->size(), 2u);
    EXPECT_EQ(again->entries.get(), store->entries.get());
    const auto& q = again->entries->front();
    EXPECT_EQ(q.id, quick);
    EXPECT_EQ(q.app, "快问快答");
    // A quick entry stores a duration of zero, not an absent one, and unlike a dictation it
    // carries no sync stamp.
    EXPECT_EQ(q.duration, 0.0);
    EXPECT_EQ(q.kind, HistoryKind::quickQA);
    EXPECT_FALSE(q.sync.has_value());
    const auto& d = again->entries->back();
    EXPECT_EQ(d.kind, HistoryKind::dictation);
    EXPECT_EQ(d.duration, 4.25);
    ASSERT_TRUE(d.sync.has_value());
    EXPECT_FALSE(d.sync->deleted);
}

// --- retention ---------------------------------------------------------------------------

TEST_F(HistoryStoreTest, RetentionAtLoadDropsOnlyOlderEntriesAndWritesNothing) {
    const double now = nowUnix();
    struct Case {
        const char* what;
        std::optional<std::int64_t> days;
        std::vector<std::string> kept;
    };
    // Absent, zero and negative all mean no limit. The product of days and 86400 must fit 64 bits:
    // 106751991167300 days still do, one more would overflow, and a wrapped cut-off could land in
    // the future and drop everything.
    const std::vector<Case> cases{
        {"7 days", 7, {"6 days", "7 days exactly"}},
        {"absent", std::nullopt, {"6 days", "7 days exactly", "8 days", "ancient"}},
        {"zero", 0, {"6 days", "7 days exactly", "8 days", "ancient"}},
        {"negative", -3, {"6 days", "7 days exactly", "8 days", "ancient"}},
        // Too many days to express in seconds: the cut-off lies before every date.
        {"beyond the seconds range",
         std::numeric_limits<std::int64_t>::max() / 86400 + 1,
         {"6 days", "7 days exactly", "8 days", "ancient"}},
        {"largest integer",
         std::numeric_limits<std::int64_t>::max(),
         {"6 days", "7 days exactly", "8 days", "ancient"}},
        {"largest that fits",
         std::numeric_limits<std::int64_t>::max() / 86400,
         {"6 days", "7 days exactly", "8 days", "ancient"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second entry lies exactly on the 7-day cut-off and is kept, so only strictly older
        // entries go. The last one, 1e15 seconds before 1970, is still later than the cut-off of
        // the largest span that fits.
        writeHistory({entryAt(now - 6 * kDay, "6 days"), entryAt(now - 7 * kDay, "7 days exactly"),
                      entryAt(now - 8 * kDay, "8 days"), entryAt(-1e15, "ancient")});
        const std::string before = readText(path());
        auto store = open(c.days);
        std::vector<std::string> texts;
        for (const auto& e : store->entries.get()) texts.push_back(e.text);
        EXPECT_EQ(texts, c.kept);
        // The pruned entries are still in the file after the load; they leave it with the next
        // save.
        EXPECT_EQ(readText(path()), before);
    }
}

TEST_F(HistoryStoreTest, AddingPrunesAndTheOldEntryLeavesTheFile) {
    const double now = nowUnix();
    writeHistory({entryAt(now - 2 * kDay, "two days old")});
    std::optional<std::int64_t> days;  // the retention is switched on after the load
    // Captures days by reference, so the store sees the new value at its next prune without being
    // reopened.
    auto store = std::make_shared<HistoryStore>(path(), [&days] { return days; });
    ASSERT_EQ(store->entries->size(), 1u);
    days = 1;
    store->addDictation("今天", "今天。", "Notes", 1);
    ASSERT_EQ(store->entries->size(), 1u);
    EXPECT_EQ(store->entries->front().text, "今天。");
    EXPECT_EQ(textsOnDisk(), std::vector<std::string>{"今天。"});
}

// The list is empty and nothing can be pruned, yet subscribers are told once. The count also shows
// that subscribing does not trigger a call by itself.
TEST_F(HistoryStoreTest, PruneAlwaysPublishes) {
    auto store = open(30);
    int publications = 0;
    auto sub = store->entries.subscribe([&](const auto&) { ++publications; });
    store->pruneByRetention();
    EXPECT_EQ(publications, 1);
}

// --- updates and clearing ----------------------------------------------------------------

TEST_F(HistoryStoreTest, UpdateTextWritesBeforeItPublishes) {
    auto store = open();
    store->addDictation("原文", "原文。", "Notes", 1);
    const Uuid id = store->entries->front().id;
    std::vector<std::string> onDiskWhenPublished;
    // Reads the file from inside the notification. If the store published first, the old text
    // would still be on disk at that moment.
    auto sub = store->entries.subscribe([&](const auto&) { onDiskWhenPublished = textsOnDisk(); });
    EXPECT_TRUE(store->updateText(id, "改过的。"));
    EXPECT_EQ(onDiskWhenPublished, std::vector<std::string>{"改过的。"});
    const auto& e = store->entries->front();
    EXPECT_EQ(e.text, "改过的。");
    // An edit replaces the shown text only; raw keeps what was first recorded.
    EXPECT_EQ(e.raw, "原文");
}

TEST_F(HistoryStoreTest, UpdateTextIntoAnUnwritableFolderReturnsFalseAndChangesNothing) {
    auto store = open();
    store->addDictation("原文", "原文。", "Notes", 1);
    const auto before = store->entries.get();
    // Puts a regular file where the data folder was, so the save inside updateText has to fail.
    test::makeDataDirectoryUnwritable(home.dataDirectory());
    int publications = 0;
    auto sub = store->entries.subscribe([&](const auto&) { ++publications; });

    EXPECT_FALSE(store->updateText(before.front().id, "改过的。"));
    // The list must match the copy taken before the call. A new text in memory that is not on disk
    // would vanish at the next start.
    EXPECT_EQ(store->entries.get(), before);
    EXPECT_EQ(publications, 0);
    EXPECT_EQ(readText(home.dataDirectory()), "not a folder");
}

TEST_F(HistoryStoreTest, UpdatesOnlyTouchTheirOwnKind) {
    auto store = open();
    store->addDictation("d", "dictated", "Notes", 1);
    const Uuid quick = store->addQuickEntry("q", "answer");
    const Uuid dictation = store->entries->back().id;
    // Sealing takes a new nonce each time, so even a save of unchanged entries would alter these
    // bytes. Equal bytes later prove that no save took place.
    const std::string fileBefore = readText(path());
    const auto before = store->entries.get();

    // updateText refuses both a quick entry's id and an unknown one, while updateQuickEntry passes
    // over a dictation's id without a result.
    EXPECT_FALSE(store->updateText(quick, "changed"));
    EXPECT_FALSE(store->updateText(Uuid::random(), "changed"));
    store->updateQuickEntry(dictation, "changed");
    EXPECT_EQ(store->entries.get(), before);
    EXPECT_EQ(readText(path()), fileBefore);  // nothing written

    // Moves the clock on so that the new date can be told from the old one: updating a quick entry
    // also dates it anew, and it keeps its place in the list.
    home.loop().manualClock().advance(Millis{5000});
    store->updateQuickEntry(quick, "better answer");
    const auto& q = store->entries->front();
    EXPECT_EQ(q.text, "better answer");
    EXPECT_GT(q.date, before.front().date);
    EXPECT_EQ(textsOnDisk(), (std::vector<std::string>{"better answer", "dictated"}));
}

TEST_F(HistoryStoreTest, ClearByKind) {
    writeHistory({entryAt(nowUnix(), "no kind", std::nullopt), entryAt(nowUnix(), "quick", HistoryKind::quickQA),
                  entryAt(nowUnix(), "dictation")});
    auto store = open();
    store->clear(HistoryKind::dictation);
    // The entry without a kind goes together with the dictation, since it counts as one.
    ASSERT_EQ(store->entries->size(), 1u);
    EXPECT_EQ(store->entries->front().text, "quick");
    EXPECT_EQ(textsOnDisk(), std::vector<std::string>{"quick"});
    EXPECT_EQ(store->quickQAEntries().size(), 1u);
    EXPECT_TRUE(store->dictationEntries().empty());
}

// --- statistics --------------------------------------------------------------------------

TEST_F(HistoryStoreTest, CharactersAreUserPerceivedAndQuickEntriesDoNotCount) {
    auto store = open();
    // A skin-toned thumb, a family joined by zero-width joiners and a flag: three characters.
    store->addDictation("", "👍🏽👨‍👩‍👧🇨🇳", "Chat", 2.5);
    store->addDictation("", "你好", "", 1.5);
    store->addQuickEntry("一个很长的问题", "一个很长很长的回答");
    store->addQuickEntry("问", "答");
    // Three characters from the emoji and two from the greeting make 5. Counting code points or
    // bytes would give more, because the thumb alone is two code points.
    EXPECT_EQ(store->totalCharacters(), 5);
    EXPECT_DOUBLE_EQ(store->totalDuration(), 4.0);
    EXPECT_EQ(store->todayCharacters(), 5);
    EXPECT_DOUBLE_EQ(store->todayDuration(), 4.0);
    // Two quick entries named "快问快答" would win if they counted.
    EXPECT_EQ(store->mostUsedApp(), "Chat");
}

TEST_F(HistoryStoreTest, MostUsedAppAndEmptyStatistics) {
    auto store = open();
    EXPECT_EQ(store->daysSinceFirstUse(), 0);
    EXPECT_EQ(store->mostUsedApp(), "—");
    EXPECT_EQ(store->totalCharacters(), 0);
    store->addDictation("", "a", "", std::numeric_limits<double>::quiet_NaN());
    // An entry with an empty app name does not take part in the count, so the dash stays.
    EXPECT_EQ(store->mostUsedApp(), "—");
    // The day of the first entry counts as day one, so only an empty history gives 0.
    EXPECT_EQ(store->daysSinceFirstUse(), 1);
    store->addDictation("", "b", "Mail", 1);
    store->addDictation("", "c", "Notes", 1);
    store->addDictation("", "d", "Notes", 1);
    EXPECT_EQ(store->mostUsedApp(), "Notes");
}

TEST_F(HistoryStoreTest, DaysAreCalendarDaysAcrossDaylightSavingChanges) {
    ScopedTimeZone zone("America/New_York");
    // The day count includes both ends: 2 March and 1 April are 30 days apart and give 31. An
    // entry in the future is not part of today, and the count stays at 1 and does not go below it.
    struct Case {
        const char* what;
        double now;
        std::vector<double> entries;
        std::int64_t todayCharacters;  // one character per entry
        std::int64_t days;
    };
    // 2027-03-14 has 23 hours in New York, 2027-11-07 has 25.
    const std::vector<Case> cases{
        {"spring day: just after midnight is today",
         localTime(2027, 3, 14, 23, 30),
         {localTime(2027, 3, 14, 0, 30)},
         1,
         1},
        {"spring day: the evening before is yesterday",
         localTime(2027, 3, 14, 23, 30),
         {localTime(2027, 3, 13, 23, 30)},
         0,
         2},
        {"autumn day: 24 h 20 min ago is still today",
         localTime(2027, 11, 7, 23, 30),
         {localTime(2027, 11, 7, 0, 10)},
         1,
         1},
        {"autumn day: the last hour of the 25-hour day is still today",
         localTime(2027, 11, 7, 23, 50),
         {localTime(2027, 11, 7, 23, 30)},
         1,
         1},
        {"autumn day: ten minutes before midnight is yesterday",
         localTime(2027, 11, 7, 23, 30),
         {localTime(2027, 11, 6, 23, 50)},
         0,
         2},
        {"yesterday evening, early morning now", localTime(2027, 6, 2, 0, 5), {localTime(2027, 6, 1, 22, 0)}, 0, 2},
        {"a month across the spring change", localTime(2027, 4, 1, 12, 0), {localTime(2027, 3, 2, 12, 0)}, 0, 31},
        {"an entry in the future", localTime(2027, 6, 2, 12, 0), {localTime(2027, 6, 9, 12, 0)}, 0, 1},
        {"the earliest entry counts",
         localTime(2027, 6, 3, 12, 0),
         {localTime(2027, 6, 3, 8, 0), localTime(2027, 6, 1, 8, 0), localTime(2027, 6, 2, 8, 0)},
         1,
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the store is opened, so loading and statistics see the same moment.
        setNowUnix(c.now);
        std::vector<HistoryEntry> entries;
        // One character per entry makes today's character count equal to the number of today's
        // entries.
        for (double t : c.entries) entries.push_back(entryAt(t, "字"));
        writeHistory(entries);
        auto store = open();
        EXPECT_EQ(store->todayCharacters(), c.todayCharacters);
        EXPECT_EQ(store->daysSinceFirstUse(), c.days);
    }
}

// Seconds of this size fit neither a 64-bit integer nor a calendar date, so they must be bounded
// before day arithmetic. Only a lower limit is checked for the days, since no exact count has a
// meaning here.
TEST_F(HistoryStoreTest, StatisticsSurviveExtremeStoredDates) {
    writeHistory({entryAt(-1e300, "far past"), entryAt(1e300, "far future"), entryAt(nowUnix(), "now")});
    auto store = open();
    EXPECT_EQ(store->todayCharacters(), 3);  // "now" has three characters
    EXPECT_GE(store->daysSinceFirstUse(), 1);
}

// --- formatters --------------------------------------------------------------------------

TEST(HistoryFormatters, Minutes) {
    // Hours appear from 60 minutes on, so 125 becomes 2 hours and 5 minutes, and negative input is
    // shown as 0. The largest integer is 60 × 153722867280912930 + 7.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {5, "5 分钟"},
        {0, "0 分钟"},
        {59, "59 分钟"},
        {60, "1 小时 0 分钟"},
        {125, "2 小时 5 分钟"},
        {-3, "0 分钟"},
        {std::numeric_limits<std::int64_t>::min(), "0 分钟"},
        {std::numeric_limits<std::int64_t>::max(), "153722867280912930 小时 7 分钟"},
    };
    for (const auto& [m, expected] : cases) EXPECT_EQ(formatMinutes(m), expected) << m;
}

TEST(HistoryFormatters, Duration) {
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut towards zero, so 59.9 gives 59 and -0.5 gives 0. From a minute on the
    // seconds are dropped: 3725 is 1 hour, 2 minutes and 5 seconds, shown without the 5. The value
    // 9223372036854775808.0 is one above the largest 64-bit integer, and converting it unclamped
    // would be undefined. Clamped, it leaves 1807 seconds after the full hours, hence 30 minutes.
    const std::vector<std::pair<double, std::string>> cases{
        {59.9, "59 秒"},
        {0, "0 秒"},
        {60, "1 分钟"},
        {61, "1 分钟"},
        {3599.9, "59 分钟"},
        {3600, "1 小时 0 分"},
        {3725, "1 小时 2 分"},
        {-5, "-5 秒"},
        {-0.5, "0 秒"},
        // Not finite: shown as no time at all.
        {std::numeric_limits<double>::quiet_NaN(), "0 秒"},
        {inf, "0 秒"},
        {-inf, "0 秒"},
        // Beyond the 64-bit range: clamped to it.
        {1e30, "2562047788015215 小时 30 分"},
        {9223372036854775808.0, "2562047788015215 小时 30 分"},
        {-1e30, "-9223372036854775808 秒"},
    };
    for (const auto& [x, expected] : cases) EXPECT_EQ(formatDuration(x), expected) << x;
}

}  // namespace
}  // namespace quillon
