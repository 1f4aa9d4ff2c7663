/*
 * The tests put a fixture, or nothing, into a store's file, call the store and compare its
 * observable fields with the JSON on disk, often through a second store opened on the same path.
 * Calls ending in OnMain, and the digest's save, come from worker threads and take effect only
 * once the test runs the loop until idle. Time comes from a clock the tests move by hand, so
 * stamps can be compared for equality and midnight can be crossed at will.
 */
#include <limits>
#include <thread>

#include "StoreTestSupport.h"
#include "base/Json.h"
#include "storage/DigestStore.h"
#include "storage/KnowledgeStore.h"
#include "storage/LocalDay.h"
#include "storage/MemoryCardsStore.h"
#include "storage/MetricsStore.h"

namespace quillon {
namespace {

using test::fixtureText;
using test::keptAside;
using test::readStoreJson;
using test::readText;
using test::writeText;

class MemoryStoresTest : public test::SealedHomeTest {};

std::vector<std::string> names(const std::vector<Entity>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

// --- knowledge ---------------------------------------------------------------------------

TEST_F(MemoryStoresTest, KnowledgeIngestTrimsBoundsAndMerges) {
    auto store = std::make_shared<KnowledgeStore>(home.dataFile("knowledge.json"));
    EXPECT_EQ(store->lastScan(), KnowledgeStore::kDistantPast);
    // Names are trimmed first and then need 2 to 12 characters as a reader sees them. The family
    // emoji is several code points joined into one character, so with 家 it counts as two and
    // passes. Of the seven entries two fail on length and one merges into 张三, which leaves four.
    store->ingest({
        {" 张三 ", "人", "同事"},
        {"李", "人", "one character"},
        {"十三个字十三个字十三个字十", "术语", "thirteen characters"},
        {"十二个字十二个字十二个字", "术语", "twelve"},
        {"👨‍👩‍👧家", "", "two characters"},
        {"空格类型", " ", ""},
        {"张三", "项目", ""},  // the same name again in one batch
    });
    const auto& list = store->entities.get();
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"张三", "十二个字十二个字十二个字", "👨‍👩‍👧家", "空格类型"}));
    EXPECT_EQ(list[0].freq, 2);
    // The repeat in the batch gave 项目 as its type, yet the type from the first sighting stays; a
    // merge raises only the frequency here.
    EXPECT_EQ(list[0].type, "人");
    EXPECT_EQ(list[0].note, "同事");  // an empty note keeps the old one
    // An empty type falls back to 术语. The next entry's single space is not empty and, unlike a
    // name, is not trimmed, so it is stored as it came.
    EXPECT_EQ(list[2].type, "术语");
    EXPECT_EQ(list[3].type, " ");
    EXPECT_EQ(list[0].ts, localday::text(Clock::shared().wallNow()));
    EXPECT_FALSE(list[0].sync.has_value());
    // An ingest also moves the scan time to now. The equality is exact because the clock stands
    // still between the call and this check.
    EXPECT_EQ(store->lastScan(), Date::now());

    store->ingest({{"张三", "", " "}});
    EXPECT_EQ(store->entities->front().note, " ");  // a space is a note
    EXPECT_EQ(store->entities->front().freq, 3);

    const Json onDisk = readStoreJson(store->filePath());
    EXPECT_EQ(onDisk["entities"].size(), 4u);
    EXPECT_EQ(onDisk["lastScan"], Date::now().sinceReference);
    auto reloaded = std::make_shared<KnowledgeStore>(store->filePath());
    EXPECT_EQ(reloaded->entities.get(), store->entities.get());
    EXPECT_EQ(reloaded->lastScan(), store->lastScan());
}

TEST_F(MemoryStoresTest, KnowledgeCapKeepsTheMostFrequentStably) {
    auto store = std::make_shared<KnowledgeStore>(home.dataFile("knowledge.json"));
    std::vector<ExtractedEntity> batch;
    // The 301 names all have frequency 1, so the order by frequency is one long tie. Only a stable
    // order makes the entry that falls off the end predictable: the last one to arrive.
    for (int i = 0; i < 301; ++i) batch.push_back({"名字" + std::to_string(i), "术语", ""});
    store->ingest(batch);
    ASSERT_EQ(store->entities->size(), 300u);
    EXPECT_EQ(store->entities->back().name, "名字299");  // 名字300, the last of the batch, went

    // A full store: a new name (freq 1) is dropped again; a known name can gain.
    store->ingest({{"新来的", "", ""}, {"名字5", "", ""}});
    // 新来的 joins as entry 301 with frequency 1, while 名字5 rises to 2 and moves to the front. The
    // tied entries keep their order behind it, from 名字0 to 名字299, so the cut back to 300 hits the
    // newcomer. Counting before cutting is what lets a known name gain in a full store.
    ASSERT_EQ(store->entities->size(), 300u);
    EXPECT_EQ(store->entities->front().name, "名字5");
    EXPECT_EQ(store->entities->at(1).name, "名字0");
    EXPECT_EQ(store->entities->back().name, "名字299");
    const auto all = names(store->entities.get());
    EXPECT_EQ(std::count(all.begin(), all.end(), "新来的"), 0);
}

TEST_F(MemoryStoresTest, KnowledgeFromFileAndAcrossDays) {
    writeText(home.dataFile("knowledge.json"), fixtureText("knowledge.json"));
    auto store = std::make_shared<KnowledgeStore>(home.dataFile("knowledge.json"));
    ASSERT_EQ(store->entities->size(), 2u);
    EXPECT_EQ(store->lastScan(), KnowledgeStore::kDistantPast);  // no "lastScan" in the file
    // The stamp is taken before the ingest, which changes this same entry's note and frequency, to
    // show below that a merge does not stamp it anew.
    const auto stamp = store->entities->back().sync;
    ASSERT_TRUE(stamp.has_value());

    store->ingest({{"Quillon", "", "更新"}, {"新词", "术语", ""}});
    EXPECT_EQ(store->entities->at(1).freq, std::numeric_limits<std::int64_t>::max());  // held, not wrapped
    EXPECT_EQ(store->entities->at(1).note, "更新");
    EXPECT_EQ(store->entities->at(1).sync, stamp);  // kept as read
    const std::string firstDay = store->entities->at(2).ts;
    // The step of 86,400,000 ms is 24 hours. The merge on the later day raises the frequency to 2,
    // but the entry keeps the day on which it was first seen.
    home.loop().manualClock().advance(Millis{86'400'000});
    store->ingest({{"新词", "", ""}});
    EXPECT_EQ(store->entities->at(2).freq, 2);
    EXPECT_EQ(store->entities->at(2).ts, firstDay);
}

TEST_F(MemoryStoresTest, KnowledgeMarkScannedAfterAFailedLoad) {
    // The entity has a name and nothing else, which makes the whole file fail to load rather than
    // just that entry. The store starts out empty and leaves the file where it is until something
    // is saved.
    writeText(home.dataFile("knowledge.json"), R"({"entities":[{"name":"缺字段"}]})");
    auto store = std::make_shared<KnowledgeStore>(home.dataFile("knowledge.json"));
    EXPECT_TRUE(store->entities->empty());
    std::thread worker([&] { store->markScannedOnMain(); });
    worker.join();
    EXPECT_TRUE(keptAside(store->filePath()).empty());  // nothing happens before the main queue runs
    home.loop().runUntilIdle();
    // The first save writes the empty list with the new scan time, and it is this save that puts
    // the unreadable file aside. Without that step the user's old data would be overwritten for
    // good.
    EXPECT_EQ(readStoreJson(store->filePath()),
              (Json{{"entities", Json::array()}, {"lastScan", Date::now().sinceReference}}));
    EXPECT_EQ(keptAside(store->filePath()).size(), 1u);
}

TEST_F(MemoryStoresTest, KnowledgeIngestOnMainFromAWorker) {
    auto store = std::make_shared<KnowledgeStore>(home.dataFile("knowledge.json"));
    std::thread worker([&] { store->ingestOnMain({{"后台", "术语", ""}}); });
    worker.join();
    // The worker has been joined by now, so an empty list means that its call only queued the
    // work, not that the thread was late.
    EXPECT_TRUE(store->entities->empty());
    home.loop().runUntilIdle();
    EXPECT_EQ(names(store->entities.get()), std::vector<std::string>{"后台"});
}

// --- memory cards ------------------------------------------------------------------------

MemoProject card(std::string name, std::string status = "s", std::string next = "n") {
    // The random identifier lets a test tell whether a stored card kept its old identifier or took
    // that of the incoming card. The missing stamp shows that a later one was set by the store.
    return MemoProject{Uuid::random(), std::move(name), std::move(status), std::move(next), std::nullopt};
}

std::vector<std::string> projectNames(const std::vector<MemoProject>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.name);
    return out;
}

// Dismissed names are taken out before the list is cut to three. With P1 and P2 dismissed, five
// incoming cards give P3, P4 and P5; cutting first would leave P3 alone.
TEST_F(MemoryStoresTest, MemoryCardsFilterThenCut) {
    struct Case {
        const char* what;
        std::string file;  // empty: none
        std::vector<std::string> incoming;
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases{
        {"five cards, none dismissed", "", {"P1", "P2", "P3", "P4", "P5"}, {"P1", "P2", "P3"}},
        {"the first two dismissed",
         fixtureText("memcards-dismissed.json"),
         {"P1", "P2", "P3", "P4", "P5"},
         {"P3", "P4", "P5"}},
        {"every card dismissed", fixtureText("memcards-dismissed.json"), {"P1", "P2"}, {}},
        {"no cards", "", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so the directory is cleared to keep the dismissed names of one
        // case out of the next.
        std::filesystem::remove_all(home.dataDirectory());
        const std::string path = home.dataFile("memcards.json");
        if (!c.file.empty()) writeText(path, c.file);
        auto store = std::make_shared<MemoryCardsStore>(path);
        std::vector<MemoProject> incoming;
        for (const auto& n : c.incoming) incoming.push_back(card(n));
        store->replaceProjects(incoming);
        EXPECT_EQ(projectNames(store->projects.get()), c.stored);
        // When no card remains, the store does not save, so the file keeps its plain bytes. In the
        // case without a file, reading the path gives an empty string, which equals the empty text
        // of the case.
        if (c.stored.empty()) {
            EXPECT_EQ(readText(path), c.file);  // nothing written
        }
    }
}

TEST_F(MemoryStoresTest, MemoryCardsKeepIdentifiersByName) {
    const std::string path = home.dataFile("memcards.json");
    writeText(path, fixtureText("memcards-no-dismissed.json"));
    auto store = std::make_shared<MemoryCardsStore>(path);
    ASSERT_EQ(store->projects->size(), 2u);
    const Uuid quillonId = store->projects->front().id;
    EXPECT_TRUE(store->dismissedProjects().empty());

    // A minute passes after loading, so a stamp equal to the current time further down must come
    // from the replacement.
    home.loop().manualClock().advance(Millis{60'000});
    // The summary names Quillon twice: only one card may carry its identifier.
    const auto first = card("Quillon", "测试中", "修缺陷");
    const auto second = card("Quillon", "又一张", "重复");
    const auto fresh = card("新项目");
    int publications = 0;
    // The callback counts publications: a replacement has to reach subscribers as one change, with
    // identifiers and stamps already in place, not card by card.
    auto sub = store->projects.subscribe([&](const auto&) { ++publications; });
    store->replaceProjects({first, fresh, second});
    EXPECT_EQ(publications, 1);

    const auto& p = store->projects.get();
    ASSERT_EQ(p.size(), 3u);
    // The first incoming card with a known name inherits the stored identifier, while its status
    // and next step are the new ones. The namesake at index 2 must not inherit it as well, or two
    // cards would share one identity.
    EXPECT_EQ(p[0].id, quillonId);
    EXPECT_EQ(p[0].status, "测试中");
    EXPECT_EQ(p[0].next, "修缺陷");
    EXPECT_EQ(p[1].id, fresh.id);
    EXPECT_NE(p[2].id, quillonId);
    EXPECT_NE(p[2].id, p[1].id);
    for (const auto& x : p) {
        ASSERT_TRUE(x.sync.has_value());
        EXPECT_EQ(x.sync->updatedAt, Date::now());
    }
    // "旧项目" is not in the summary: gone. Decisions and to-dos survive; the dismissed
    // names are written even when there are none.
    const Json onDisk = readStoreJson(path);
    EXPECT_EQ(onDisk["projects"].size(), 3u);
    EXPECT_EQ(onDisk["decisions"], Json::array({"先做桌面版"}));
    EXPECT_EQ(onDisk["todos"][0]["text"], "写周报");
    EXPECT_EQ(onDisk["dismissedProjects"], Json::array());
    auto reloaded = std::make_shared<MemoryCardsStore>(path);
    EXPECT_EQ(reloaded->projects.get(), p);
    EXPECT_EQ(reloaded->todos.get(), store->todos.get());
}

TEST_F(MemoryStoresTest, MemoryCardsReplaceOnMainFromAWorker) {
    auto store = std::make_shared<MemoryCardsStore>(home.dataFile("memcards.json"));
    std::thread worker([&] { store->replaceProjectsOnMain({card("后台项目")}); });
    worker.join();
    // Replacement from a worker is deferred in the same way as an ingest: the list that
    // subscribers watch changes on the main queue.
    EXPECT_TRUE(store->projects->empty());
    home.loop().runUntilIdle();
    EXPECT_EQ(projectNames(store->projects.get()), std::vector<std::string>{"后台项目"});
}

// --- daily digest ------------------------------------------------------------------------

DailyDigest digestFor(std::string date) {
    // Only the date differs between digests. The other fields are filled so that a field lost
    // between memory and file makes the comparison of whole digests fail.
    DailyDigest d;
    d.date = std::move(date);
    d.line = "推进了发布";
    d.judgments = {"先修缺陷"};
    d.todos = {"写说明"};
    d.reusable = "稳中求进";
    d.basisCount = 4;
    return d;
}

TEST_F(MemoryStoresTest, DigestIsTodaysOnlyForTodaysLocalDate) {
    const std::string path = home.dataFile("digest.json");
    {
        auto empty = std::make_shared<DigestStore>(path);
        EXPECT_FALSE(empty->todayDigest().has_value());
    }
    const WallTime now = Clock::shared().wallNow();
    const std::string today = localday::text(now);
    const std::string yesterday = localday::text(now - std::chrono::hours(24));
    struct Case {
        std::string date;
        bool today;
    };
    // The date is compared as text. A month of 03 becomes 3 in the third case and no longer
    // matches, but 10, 11 and 12 have no leading zero and come out unchanged, so the expected
    // answer depends on the character at position 5.
    const std::vector<Case> cases{
        {today, true},
        {yesterday, false},
        // The same day written without the month's leading zero is not today's.
        {today.substr(0, 5) + std::to_string(std::stoi(today.substr(5, 2))) + today.substr(7), today[5] != '0'},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        writeText(path, digestFor(c.date).toJson().dump());
        auto store = std::make_shared<DigestStore>(path);
        // A digest of another day is still loaded and stays available as the latest one; the date
        // is checked only when today's digest is asked for.
        ASSERT_TRUE(store->latest->has_value());
        EXPECT_EQ(store->todayDigest().has_value(), c.today);
    }
}

TEST_F(MemoryStoresTest, DigestSaveStampsNowAndAppliesOnTheMainQueue) {
    // 23:59:59 local time today.
    const auto range = localday::rangeOf(Clock::shared().wallNow());
    // The end of the range is the first second of the next day, so one less is the last second of
    // today.
    setNowUnix(range.end - 1);
    auto store = std::make_shared<DigestStore>(home.dataFile("digest.json"));
    auto d = digestFor(localday::text(Clock::shared().wallNow()));
    // The digest arrives with a stamp from elsewhere. Saving has to replace it, otherwise the
    // change would be credited to the wrong device and time.
    d.sync = SyncMeta{"other", 1, Date{1}, "elsewhere", false};

    // Taken just before the call, because the loop runs half a second later and a stamp made at
    // that point would differ.
    const Date savedAt = Date::now();
    std::thread worker([&] { store->save(d); });
    worker.join();
    // Not applied until the main queue runs.
    EXPECT_FALSE(store->latest->has_value());
    EXPECT_FALSE(store->todayDigest().has_value());
    home.loop().manualClock().advance(Millis{500});  // the stamp keeps the time of the call
    home.loop().runUntilIdle();

    ASSERT_TRUE(store->todayDigest().has_value());
    const auto& stamped = store->latest->value();
    ASSERT_TRUE(stamped.sync.has_value());
    EXPECT_EQ(stamped.sync->updatedAt, savedAt);
    EXPECT_NE(stamped.sync->deviceId, "elsewhere");
    EXPECT_EQ(DailyDigest::fromJson(readStoreJson(store->filePath())), stamped);

    // The clock stood at 23:59:59.5, so one more second gives 00:00:00.5 of the next day. The
    // store is not told of this: the same digest simply stops being today's at the next question.
    home.loop().manualClock().advance(Millis{1000});  // past midnight
    EXPECT_FALSE(store->todayDigest().has_value());
    EXPECT_TRUE(store->latest->has_value());
}

// --- metrics -----------------------------------------------------------------------------

TEST_F(MemoryStoresTest, MetricsStartupClampsNegativeTimesAndAddsOptionalCounters) {
    auto store = std::make_shared<MetricsStore>(home.dataFile("metrics.json"));
    int publications = 0;
    auto sub = store->m.subscribe([&](const auto&) { ++publications; });
    // The -5 counts as 0 and the 120 as given, yet the sample still counts.
    store->recordStartup(-5, 120);
    // Three fields change, the sample count and two sums, and subscribers are called three times,
    // so they can see the values in between.
    EXPECT_EQ(publications, 3);
    EXPECT_EQ(store->m->startupSamples, 1);
    EXPECT_EQ(store->m->indicatorMsSum, 0);
    EXPECT_EQ(store->m->microphoneMsSum, 120);
    const Json onDisk = readStoreJson(store->filePath());
    EXPECT_EQ(onDisk.size(), 17u);
    EXPECT_EQ(onDisk["microphoneMsSum"], 120);
}

TEST_F(MemoryStoresTest, MetricsLoadAndLatency) {
    const std::string path = home.dataFile("metrics.json");
    writeText(path, fixtureText("metrics-required-only.json"));
    auto store = std::make_shared<MetricsStore>(path);
    EXPECT_EQ(store->m->calls, 11);
    // An optional counter missing from the file stays without a value instead of becoming zero;
    // the first recorded startup turns it into 1.
    EXPECT_FALSE(store->m->startupSamples.has_value());
    store->recordLatency(100, 10, 1000, 1200);
    store->recordLatency(-50, 20, 3000, 3100);  // a negative time is added as given
    store->recordStartup(30, 40);
    store->recordShortLocal();
    store->recordOfflineScan();
    const auto& m = store->m.get();
    // The totals are the file's values plus what was recorded. The two latency calls add 100 - 50
    // = 50 to asrMsSum, so 450 builds on a stored 400, and 10 + 20 = 30 to prepMsSum, so 70 builds
    // on 40. The values 77 and 5 below belong to counters that none of these calls touch.
    EXPECT_EQ(m.latSamples, 6);
    EXPECT_EQ(m.asrMsSum, 450);
    EXPECT_EQ(m.prepMsSum, 70);
    EXPECT_EQ(m.llmMsSum, 8000);
    EXPECT_EQ(m.totalMsSum, 9300);
    EXPECT_EQ(m.firstMsSum, 77);
    EXPECT_EQ(m.unfaithful, 5);
    EXPECT_EQ(m.startupSamples, 1);
    EXPECT_EQ(m.shortLocal, 2);
    EXPECT_EQ(m.offlineScans, 4);
    auto reloaded = std::make_shared<MetricsStore>(path);
    EXPECT_EQ(reloaded->m.get(), m);
}

TEST_F(MemoryStoresTest, MetricsMissingACounterStartOverAndKeepTheFileAside) {
    const std::string path = home.dataFile("metrics.json");
    const std::string bad = fixtureText("metrics-missing-unfaithful.json");
    writeText(path, bad);
    auto store = std::make_shared<MetricsStore>(path);
    // One missing required counter discards the whole file: all counters start at their defaults,
    // with no mix of loaded and fresh values.
    EXPECT_EQ(store->m.get(), Metrics{});
    store->recordShortLocal();
    EXPECT_EQ(readStoreJson(path)["shortLocal"], 1);
    EXPECT_EQ(readStoreJson(path)["calls"], 0);
    const auto aside = keptAside(path);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), bad);
}

TEST_F(MemoryStoresTest, MetricSumsSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    Json j = Json::parse(fixtureText("metrics-required-only.json"));
    // The counters are placed at or one step from the limits of 64 bits, so that a single
    // recording crosses them.
    j["asrMsSum"] = kMax - 1;
    j["prepMsSum"] = kMin + 1;
    j["latSamples"] = kMax;
    j["indicatorMsSum"] = kMax;
    writeText(home.dataFile("metrics.json"), j.dump());
    auto store = std::make_shared<MetricsStore>(home.dataFile("metrics.json"));
    // Here kMax - 1 + 10 stops at kMax and kMin + 1 - 10 stops at kMin. Plain signed addition
    // would overflow, which is undefined behaviour in C++.
    store->recordLatency(10, -10, 1, 1);
    store->recordStartup(kMax, kMax);
    EXPECT_EQ(store->m->asrMsSum, kMax);
    EXPECT_EQ(store->m->prepMsSum, kMin);
    EXPECT_EQ(store->m->latSamples, kMax);
    EXPECT_EQ(store->m->indicatorMsSum, kMax);
    EXPECT_EQ(store->m->microphoneMsSum, kMax);
    EXPECT_EQ(readStoreJson(store->filePath())["asrMsSum"], kMax);

    // Operands of opposite sign cannot overflow, so kMax + kMin must give exactly -1 and not a
    // clamped limit.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> table{
        {1, 2, 3}, {kMax, 1, kMax}, {kMin, -1, kMin}, {kMax, kMin, -1}, {kMin, kMax, -1}, {-5, 5, 0}};
    for (const auto& [a, b, sum] : table) EXPECT_EQ(saturatingAdd(a, b), sum) << a << " + " << b;
}

TEST_F(MemoryStoresTest, MetricsFromTwoWorkersLoseNoIncrement) {
    auto store = std::make_shared<MetricsStore>(home.dataFile("metrics.json"));
    auto work = [&] {
        for (int i = 0; i < 100; ++i) {
            store->recordShortLocalOnMain();
            store->recordOfflineScanOnMain();
            store->recordStartupOnMain(1, 2);
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // The workers only queue tasks, and the increments run one after another here. Two threads
    // with 100 rounds each give 200 per counter, and 2 ms per startup gives 400; updating the
    // counters directly from both threads could lose some.
    home.loop().runUntilIdle();
    EXPECT_EQ(store->m->shortLocal, 200);
    EXPECT_EQ(store->m->offlineScans, 200);
    EXPECT_EQ(store->m->startupSamples, 200);
    EXPECT_EQ(store->m->microphoneMsSum, 400);
    EXPECT_EQ(readStoreJson(store->filePath())["shortLocal"], 200);
}

// --- shared instances --------------------------------------------------------------------

TEST_F(MemoryStoresTest, SharedInstancesLoadOnFirstUseAndCanBeReplaced) {
    writeText(home.dataFile("metrics.json"), fixtureText("metrics-required-only.json"));
    // The shared instance may already exist with a path from an earlier test. Dropping it makes
    // the next use build one for this test's home and load the fixture.
    MetricsStore::resetSharedForTesting();
    EXPECT_EQ(MetricsStore::shared().m->calls, 11);
    EXPECT_EQ(MetricsStore::shared().filePath(), home.dataFile("metrics.json"));
    auto other = std::make_shared<MetricsStore>(home.dataFile("other.json"));
    MetricsStore::resetSharedForTesting(other);
    EXPECT_EQ(&MetricsStore::shared(), other.get());
    // A task queued for a dropped store falls silent.
    other->recordShortLocalOnMain();
    // The shared slot lets go first and the test's own pointer next, which leaves no owner. The
    // queued task must neither keep the store alive nor use it afterwards; a file appearing at its
    // path would show that it still ran.
    MetricsStore::resetSharedForTesting();
    other.reset();
    home.loop().runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(home.dataFile("other.json")));
    MetricsStore::resetSharedForTesting();
}

}  // namespace
}  // namespace quillon
