// The background memory jobs on the virtual clock with a scripted language model.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/MemoryJobs.h"
#include "backend/BackendLLMClientError.h"
#include "backend/PolishTransport.h"
#include "base/Json.h"
#include "storage/AppLog.h"
#include "storage/DataCrypto.h"
#include "storage/DigestStore.h"
#include "storage/HistoryStore.h"
#include "storage/KnowledgeStore.h"
#include "storage/LocalDay.h"
#include "storage/MemoryCardsStore.h"
#include "storage/MetricsStore.h"
#include "storage/PendingEditStore.h"
#include "support/TempHome.h"

namespace quillon::test {
namespace {

using namespace std::chrono_literals;
using Mode = PolishTransportMode;

// Answers each task mode from a script (no answer = a failed request), records what it
// was asked and how many requests were in flight at once; can hold requests until released.
class ScriptedTransport final : public PolishTransport {
public:
    // Records the request and both counters before it waits, so a held request already shows up in
    // requestsOf, arrivedCount and maxInFlight. The answer is looked up after the wait, and a mode
    // with no entry in `answers` ends in a timeout error.
    std::string send(const PolishTransportRequest& request, double) override {
        std::unique_lock lock(mutex);
        requests.push_back(request);
        maxInFlight = std::max(maxInFlight, ++inFlight);
        ++arrived;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test call requestsOf, arrivedCount and
        // release while a request is held. Each arrival wakes every waiter, so the condition is
        // checked again and a mode that is still held stays blocked.
        changed.wait(lock, [&] { return !held.count(request.mode); });
        // Counted down before the lookup, so a request that fails with an exception does not stay
        // counted as in flight.
        --inFlight;
        const auto answer = answers.find(request.mode);
        if (answer == answers.end()) throw BackendLLMClientError(BackendLLMClientError::Code::timeout);
        return answer->second;
    }
    void prewarm() override {}

    // Lets go of all held modes at once; later requests pass straight through until a test fills
    // `held` again.
    void release() {
        std::lock_guard lock(mutex);
        held.clear();
        changed.notify_all();
    }
    // Copies the matching requests under the lock, in order of arrival, so a test can inspect them
    // while a worker is still sending.
    std::vector<PolishTransportRequest> requestsOf(Mode mode) {
        std::lock_guard lock(mutex);
        std::vector<PolishTransportRequest> out;
        for (const auto& r : requests)
            if (r.mode == mode) out.push_back(r);
        return out;
    }
    int arrivedCount() {
        std::lock_guard lock(mutex);
        return arrived;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<Mode, std::string> answers;
    std::vector<PolishTransportRequest> requests;
    std::set<Mode> held;  // requests of these modes wait for release()
    // `arrived` only grows, while maxInFlight keeps the highest number of requests that were
    // inside send at the same time; a value of 1 means no two overlapped.
    int inFlight = 0, maxInFlight = 0, arrived = 0;
};

constexpr double kHour = 3600;

class MemoryJobsTest : public TempHomeTest {
protected:
    MemoryJobsTest() {
        AppLog::setLogFilePathForTesting(home.root() + "/jobs.log");
        transport->answers[Mode::extractEntities] = R"([{"name":"Quillon","type":"产品","note":"语音输入"}])";
        transport->answers[Mode::projects] = R"([{"name":"发布","status":"进行中","next":"写说明"}])";
        transport->answers[Mode::dailyDigest] =
            R"({"line":"主线","judgments":["j"],"todos":["t1","t2"],"reusable":""})";
    }
    ~MemoryJobsTest() override {
        // Held requests must go first: a run blocked in send could never finish, and the wait
        // below would last its full 30 seconds. The log path is put back only after that wait, so
        // a run that is finishing still logs to this test's file.
        transport->release();
        home.loop().runUntil([&] { return !jobs->isRunInProgress(); }, 30s);
        AppLog::setLogFilePathForTesting("");
    }

    // The history holds these dictations (text, age in seconds), given newest first.
    void writeEntries(const std::vector<std::pair<std::string, double>>& entries) {
        std::vector<HistoryEntry> list;
        for (const auto& [text, age] : entries) {
            HistoryEntry e;
            e.id = Uuid::random();
            e.date = Date::now().adding(-age);
            e.raw = e.text = text;
            e.app = "editor";
            list.push_back(std::move(e));
        }
        writeText(home.dataFile("history.json"), json::writeCompact(encodeHistory(list)));
        // The file is written before the shared store is reset, so a store loaded after this point
        // finds the new entries and not the earlier ones.
        HistoryStore::resetSharedForTesting();
    }
    // Dictations with these texts, the first made `ageSeconds` ago, each further one a second older.
    void writeHistory(const std::vector<std::string>& texts, double ageSeconds = 60) {
        std::vector<std::pair<std::string, double>> entries;
        // The age grows with the index, which gives the newest-first order writeEntries expects:
        // with the default, the texts are 60, 61, 62 seconds old and so on.
        for (std::size_t i = 0; i < texts.size(); ++i)
            entries.emplace_back(texts[i], ageSeconds + static_cast<double>(i));
        writeEntries(entries);
    }
    // Gives each text its own number, so a joined request shows exactly which entries went in and
    // in what order; index 0 becomes the newest once writeHistory has stored them.
    static std::vector<std::string> numbered(std::size_t count) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < count; ++i) texts.push_back("第" + std::to_string(i) + "条");
        return texts;
    }

    // Runs `job` on a worker while the main loop serves its hops, then applies what it posted.
    void onWorker(const std::function<void()>& job) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            job();
            done = true;
        });
        // The loop has to run before the join: joining first would block this thread, and a job
        // waiting for a hop to the main loop would never end. The final runUntilIdle comes after
        // the join so that everything the job posted is already queued.
        EXPECT_TRUE(home.loop().runUntil([&] { return done.load(); }, 30s));
        worker.join();
        home.loop().runUntilIdle();
    }
    // Calls the jobs directly, without the timer, so a test decides exactly when a run happens.
    void runOnce() {
        onWorker([&] { jobs->runKnowledgeJobs(); });
    }
    // Moves the virtual clock and waits for the runs that fell due to finish.
    void advanceAndSettle(Millis delta) {
        home.loop().advance(delta);
        EXPECT_TRUE(home.loop().runUntil([&] { return !jobs->isRunInProgress(); }, 30s));
        home.loop().runUntilIdle();
    }
    std::string log() const { return readText(home.root() + "/jobs.log"); }
    // Counts occurrences of the needle in the whole log of this test, not since the last call, so
    // expected counts add up over all runs made so far.
    std::size_t logCount(const std::string& needle) const {
        const std::string text = log();
        std::size_t count = 0;
        for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++count;
        return count;
    }

    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    // A plain int is enough, as it is read only after runOnce has joined its worker and emptied
    // the loop.
    int transportErrors = 0;
    // Declared last so that it is destroyed first, while the transport and the error counter its
    // callback writes to still exist.
    std::unique_ptr<MemoryJobs> jobs = std::make_unique<MemoryJobs>(MemoryJobs::Dependencies{
        [] { return Config{}; }, transport, [this](std::exception_ptr) { ++transportErrors; }});
};

// The ten minutes count from the start and not from the first run: after 19 s + 1 s the clock
// stands at 20 s, another 579 s makes 599 s with no run, and the next second brings one. The
// history is empty, and the run still marks the cards as rebuilt.
TEST_F(MemoryJobsTest, RunsTwentySecondsAfterStartThenEveryTenMinutes) {
    writeHistory({});
    jobs->startKnowledgeTimer();
    EXPECT_TRUE(jobs->hasKnowledgeTimer());
    advanceAndSettle(19s);
    EXPECT_FALSE(jobs->rebuiltCards());
    advanceAndSettle(1s);
    EXPECT_TRUE(jobs->rebuiltCards());
    // Each run rewrites the legacy queue file: count runs by that file's writes.
    const auto runsAt = [&](Millis delta) {
        // With the file removed first, finding it afterwards proves a run within this step and not
        // an earlier one.
        std::filesystem::remove(home.dataFile("pending_edits.json"));
        advanceAndSettle(delta);
        return std::filesystem::exists(home.dataFile("pending_edits.json"));
    };
    EXPECT_FALSE(runsAt(579s));  // 599 s
    EXPECT_TRUE(runsAt(1s));     // 600 s
    EXPECT_FALSE(runsAt(599s));  // 1199 s
    EXPECT_TRUE(runsAt(1s));     // 1200 s
    jobs->stopKnowledgeTimer();
    EXPECT_FALSE(jobs->hasKnowledgeTimer());
    EXPECT_FALSE(runsAt(600s));
}

// The history is two hours old and the scan mark is set to now, so no entry counts as new. Three
// entries are still enough for the project cards, which the first run refreshes even without new
// dictations.
TEST_F(MemoryJobsTest, NoNewEntriesOnlyDrainsTheQueueAndRefreshesCardsOnce) {
    writeHistory(numbered(3), 2 * kHour);
    KnowledgeStore::shared().markScanned();
    runOnce();
    // The first run of the process refreshed the project cards; nothing else asked the model.
    EXPECT_TRUE(jobs->rebuiltCards());
    EXPECT_EQ(transport->requestsOf(Mode::projects).size(), 1u);
    EXPECT_TRUE(transport->requestsOf(Mode::extractEntities).empty());
    EXPECT_TRUE(transport->requestsOf(Mode::dailyDigest).empty());
    EXPECT_EQ(logCount("[know-offline]"), 0u);
    EXPECT_EQ(MetricsStore::shared().m->offlineScans, 0);

    runOnce();
    // Checks the total over all modes: the second run must not ask the model anything, not even
    // for the cards.
    EXPECT_EQ(transport->requests.size(), 1u);
}

// Only entries 0 to 29 reach the model, but the log reports 45 and the second run finds nothing
// new. Entries 30 to 44 therefore count as scanned without ever being sent.
TEST_F(MemoryJobsTest, FortyFiveNewEntriesJoinTheNewestThirtyAndAllCountAsScanned) {
    writeHistory(numbered(45));
    runOnce();
    const auto asked = transport->requestsOf(Mode::extractEntities);
    ASSERT_EQ(asked.size(), 1u);
    std::string expected;
    // The newline goes before every line but the first, as in the joined request. The std::string
    // is needed because two C string pointers cannot be added.
    for (int i = 0; i < 30; ++i) expected += (i ? "\n" : "") + std::string("第") + std::to_string(i) + "条";
    EXPECT_EQ(asked[0].text, expected);
    EXPECT_EQ(logCount("[know-offline] 扫描45条新历史 → 抽取实体1个"), 1u);
    ASSERT_EQ(KnowledgeStore::shared().entities->size(), 1u);
    EXPECT_EQ(KnowledgeStore::shared().entities->front().name, "Quillon");
    EXPECT_EQ(MetricsStore::shared().m->offlineScans, 1);

    runOnce();  // all 45 were scanned: nothing new
    EXPECT_EQ(transport->requestsOf(Mode::extractEntities).size(), 1u);
}

// Without a scripted answer the transport throws a timeout. The run still logs its 4 entries with
// 0 entities and moves the scan mark, so the second run does not repeat the failed request.
TEST_F(MemoryJobsTest, FailedExtractionStillMarksTheHistoryScanned) {
    transport->answers.erase(Mode::extractEntities);
    writeHistory(numbered(4));
    runOnce();
    EXPECT_EQ(logCount("[know-offline] 扫描4条新历史 → 抽取实体0个"), 1u);
    EXPECT_TRUE(KnowledgeStore::shared().entities->empty());
    EXPECT_GT(transportErrors, 0);
    runOnce();
    EXPECT_EQ(transport->requestsOf(Mode::extractEntities).size(), 1u);
}

TEST_F(MemoryJobsTest, DigestRulesByCountAndAge) {
    struct Case {
        const char* name;
        std::size_t todayEntries;
        std::optional<std::int64_t> digestBasis;  // none: no digest of today yet
        int digestAgeHours;
        bool newDigest;
    };
    // The basis is the number of dictations the last digest was made from. Five against a basis of
    // five brings no new digest; five against three does, but only once the old digest is 4 hours
    // old, not at 3.
    const Case cases[] = {
        {"one dictation, never digested", 1, std::nullopt, 0, false},
        {"five, none yet", 5, std::nullopt, 0, true},
        {"five, basis five", 5, 5, 0, false},
        {"five, basis three, 3 hours", 5, 3, 3, false},
        {"five, basis three, 4 hours", 5, 3, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file must go before the reset, or the store would load the digest of the previous
        // case again.
        std::filesystem::remove(home.dataFile("digest.json"));
        DigestStore::resetSharedForTesting();
        if (c.digestBasis) {
            DailyDigest d;
            d.date = localday::text(Clock::shared().wallNow());
            d.basisCount = *c.digestBasis;
            d.computedAt = Date::now();  // the clock then ages it
            DigestStore::shared().save(d);
            home.loop().runUntilIdle();
            home.loop().advance(std::chrono::hours{c.digestAgeHours});
        }
        // Dropping the scan mark of the previous case makes this case's dictations new again.
        std::filesystem::remove(home.dataFile("knowledge.json"));
        KnowledgeStore::resetSharedForTesting();
        writeHistory(numbered(c.todayEntries), 1);
        // The transport is shared by all cases, so each case compares the counts before and after
        // its own run.
        const auto digestsBefore = transport->requestsOf(Mode::dailyDigest).size();
        const auto cardsBefore = transport->requestsOf(Mode::projects).size();
        runOnce();
        EXPECT_EQ(transport->requestsOf(Mode::dailyDigest).size() - digestsBefore, c.newDigest ? 1u : 0u);
        // A new digest is followed by a project-card refresh (the first run's refresh found
        // a single entry and asked nothing).
        EXPECT_EQ(transport->requestsOf(Mode::projects).size() - cardsBefore, c.newDigest ? 1u : 0u);
        const auto digest = DigestStore::shared().todayDigest();
        if (c.newDigest) {
            ASSERT_TRUE(digest);
            EXPECT_EQ(digest->basisCount, static_cast<std::int64_t>(c.todayEntries));
            EXPECT_EQ(digest->line, "主线");
        } else if (c.digestBasis) {
            ASSERT_TRUE(digest);
            EXPECT_EQ(digest->basisCount, *c.digestBasis);
        }
    }
    // The log also spans all cases: only the second and the fifth make a digest, hence two lines.
    EXPECT_EQ(logCount("[digest] 今日小结已生成: 主线有 判断1 待办2"), 2u);
}

TEST_F(MemoryJobsTest, ProjectCardsNeedTwoRecentEntriesAndJoinTheNewestEighty) {
    // An entry 15 days old lies outside the 14-day window, which leaves one recent entry, too few
    // to ask the model or to log a refresh.
    writeEntries({{"近的一条", 60}, {"旧的一条", 15 * 24 * kHour}});
    onWorker([&] { jobs->refreshMemoryCards(); });
    EXPECT_TRUE(transport->requests.empty());
    EXPECT_EQ(logCount("[memcards]"), 0u);

    writeHistory(numbered(100));
    onWorker([&] { jobs->refreshMemoryCards(); });
    const auto asked = transport->requestsOf(Mode::projects);
    ASSERT_EQ(asked.size(), 1u);
    const auto eighty = numbered(80);
    // The 80 short lines come to a few hundred characters, far below the 8000 limit, so the cut
    // here comes from the entry count alone. The log still names all 100 recent entries.
    EXPECT_EQ(asked[0].text, MemoryJobs::joinedLines(eighty, 8000));
    EXPECT_EQ(logCount("[memcards] 项目卡刷新（近14天100条）：1 个"), 1u);
    ASSERT_EQ(MemoryCardsStore::shared().projects->size(), 1u);
    EXPECT_EQ(MemoryCardsStore::shared().projects->front().name, "发布");
    EXPECT_EQ(MemoryCardsStore::shared().projects->front().next, "写说明");
}

// The limit counts visible characters, not bytes: 3000 thumbs take 24000 bytes but count as 3000.
// Newlines are not counted, so "ab" and "cd" exactly fill a limit of 4. A line that does not fit
// ends the joining, even if a later one would fit, as the 8001-character line followed by "a"
// shows.
TEST(MemoryJobsJoinTest, JoinedLinesStopAtTheFirstLineBeyondTheLimit) {
    const std::string thumbs = "👍🏽";  // one character of 8 bytes
    struct Case {
        std::vector<std::string> lines;
        std::size_t limit;
        std::string expected;
    };
    std::string thumbs3000;
    for (int i = 0; i < 3000; ++i) thumbs3000 += thumbs;
    const std::string x3000(3000, 'x');
    const Case cases[] = {
        {{x3000, x3000, x3000}, 8000, x3000 + "\n" + x3000},
        {{thumbs3000, thumbs3000, thumbs3000}, 8000, thumbs3000 + "\n" + thumbs3000},
        {{std::string(8001, 'x'), "a"}, 8000, ""},
        {{"ab", "cd", "e"}, 4, "ab\ncd"},
        {{}, 8000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MemoryJobs::joinedLines(c.lines, c.limit), c.expected);
    // Two lines of 3000 plus one newline; a third line would bring the count to 9000.
    EXPECT_EQ(MemoryJobs::joinedLines({x3000, x3000, x3000}, 8000).size(), 6001u);
}

TEST_F(MemoryJobsTest, LegacyEditQueueIsEmptiedAndItsFileSealedOnEveryRun) {
    Json items = Json::array();
    for (int i = 0; i < 3; ++i) items.push_back(PendingEdit{"前" + std::to_string(i), "后", Date{0}}.toJson());
    writeText(home.dataFile("pending_edits.json"), items.dump());
    PendingEditStore::resetSharedForTesting();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        onWorker([&] { jobs->skipLegacyEditQueue(); });
        const std::string bytes = readText(home.dataFile("pending_edits.json"));
        ASSERT_TRUE(DataCrypto::isEncrypted(bytes));
        EXPECT_EQ(DataCrypto::decrypt(bytes), std::optional<std::string>("[]"));
        // Removed after each round, so the second round passes only if the job writes the file
        // again with the queue already empty.
        std::filesystem::remove(home.dataFile("pending_edits.json"));
    }
    // Only the round that dropped items says so.
    EXPECT_EQ(logCount("[edit-offline] 已跳过旧版泛化编辑学习队列 3 条"), 1u);
    EXPECT_EQ(logCount("[edit-offline]"), 1u);
}

// An entry made while the model is still extracting is newer than what the run read, so the
// next run reads it.
TEST_F(MemoryJobsTest, EntryMadeDuringASlowExtractionIsReadByTheNextRun) {
    writeHistory(numbered(2));
    KnowledgeStore::shared();  // loaded before the run
    transport->held = {Mode::extractEntities};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        jobs->runKnowledgeJobs();
        done = true;
    });
    // The new dictation may be added only once the extraction request has arrived, because by then
    // the run has read the history.
    ASSERT_TRUE(home.loop().runUntil([&] { return !transport->requestsOf(Mode::extractEntities).empty(); }));
    HistoryStore::shared().addDictation("新的", "新的一条", "editor", 1.0);
    transport->release();
    ASSERT_TRUE(home.loop().runUntil([&] { return done.load(); }, 30s));
    worker.join();
    home.loop().runUntilIdle();

    runOnce();
    const auto asked = transport->requestsOf(Mode::extractEntities);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "新的一条");
}

// Signing out and in again within 20 s schedules a second first run; it must not run beside
// the first one and scan the same entries twice.
TEST_F(MemoryJobsTest, RunsNeverOverlapAfterASignOutAndSignInWithinTwentySeconds) {
    writeHistory(numbered(3));
    // Every mode is held, so the first run stays busy at whichever request it makes first, and a
    // second run would show up as another arrival.
    transport->held = {Mode::projects, Mode::extractEntities, Mode::dailyDigest};
    jobs->startKnowledgeTimer();
    home.loop().advance(5s);
    // Stopping here does not cancel the first run already scheduled for 20 s. The new start adds
    // one at 25 s, which falls due while the first is still held.
    jobs->stopKnowledgeTimer();
    jobs->startKnowledgeTimer();
    home.loop().advance(15s);  // the first start's run is due
    ASSERT_TRUE(home.loop().runUntil([&] { return transport->arrivedCount() == 1; }));
    home.loop().advance(5s);  // the second start's run is due while the first is busy
    // Give a second run the time to reach the model; none may.
    EXPECT_FALSE(home.loop().runUntil([&] { return transport->arrivedCount() > 1; }, 300ms));
    transport->release();
    ASSERT_TRUE(home.loop().runUntil([&] { return !jobs->isRunInProgress(); }, 30s));
    home.loop().runUntilIdle();

    EXPECT_EQ(transport->maxInFlight, 1);
    EXPECT_EQ(transport->requestsOf(Mode::extractEntities).size(), 1u);
    ASSERT_EQ(KnowledgeStore::shared().entities->size(), 1u);
    // Together with the single scan line in the log, a frequency of 1 shows that the entries were
    // taken in once and not once per start.
    EXPECT_EQ(KnowledgeStore::shared().entities->front().freq, 1);
    EXPECT_EQ(logCount("[know-offline]"), 1u);
    EXPECT_EQ(MetricsStore::shared().m->offlineScans, 1);
}

// The reader polls the flag during a whole run. Its values are not checked, since both are
// possible until the run ends; the thread is joined before the final check.
TEST_F(MemoryJobsTest, RebuiltCardsIsReadableFromAnyThread) {
    writeHistory({});
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) static_cast<void>(jobs->rebuiltCards());
    });
    runOnce();
    stop = true;
    reader.join();
    EXPECT_TRUE(jobs->rebuiltCards());
}

}  // namespace
}  // namespace quillon::test
