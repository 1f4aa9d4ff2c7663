#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/Dispatch.h"
#include "base/EndingThreads.h"
#include "base/ProcessExit.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

std::int64_t virtualMillis(const ManualMainLoop& loop) {
    return std::chrono::duration_cast<Millis>(loop.clock().now().time_since_epoch()).count();
}

std::string joined(const std::vector<std::string>& labels) {
    std::string out;
    for (const auto& label : labels) out += (out.empty() ? "" : " ") + label;
    return out;
}

// A gate that worker tasks wait on. The long wait only guards against hanging
// the run when the code under test is broken; nothing asserts on elapsed time.
class Gate {
public:
    void arrive() {
        std::lock_guard lock(mutex_);
        ++arrived_;
        cv_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, 60s, [&] { return arrived_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int arrived_ = 0;
};

// ---------------------------------------------------------------------------------------
// Clock

TEST(Clock, SharedIsTheSystemClockUnlessReplaced) {
    EXPECT_NE(dynamic_cast<SystemClock*>(&Clock::shared()), nullptr);
    ManualClock manual;
    Clock::setShared(&manual);
    EXPECT_EQ(&Clock::shared(), &manual);
    Clock::setShared(nullptr);
    EXPECT_NE(dynamic_cast<SystemClock*>(&Clock::shared()), nullptr);
}

TEST(Clock, ManualClockMovesOnlyWhenAdvanced) {
    const WallTime start{std::chrono::seconds{1'800'000'000}};
    ManualClock clock(start);
    const MonoTime mono = clock.now();
    EXPECT_EQ(clock.now(), mono);
    EXPECT_EQ(clock.wallNow(), start);

    clock.advance(1500ms);
    EXPECT_EQ(clock.now() - mono, 1500ms);
    EXPECT_EQ(clock.wallNow(), start + 1500ms);
    clock.advance(-10ms);  // never backwards
    EXPECT_EQ(clock.now() - mono, 1500ms);

    // Setting the wall time leaves the monotonic clock alone; both move together
    // afterwards.
    const WallTime later = start + std::chrono::hours{24};
    clock.setWall(later);
    EXPECT_EQ(clock.wallNow(), later);
    EXPECT_EQ(clock.now() - mono, 1500ms);
    clock.advance(500ms);
    EXPECT_EQ(clock.wallNow(), later + 500ms);
    EXPECT_EQ(clock.nowMillis(), 2000);
}

// ---------------------------------------------------------------------------------------
// ManualMainLoop

TEST(ManualMainLoop, RunsTasksInOrder) {
    constexpr int kImmediate = -1;
    struct Posting {
        std::string label;
        int delay = kImmediate;  // milliseconds for postAfter, kImmediate for post
        bool cancel = false;
        std::string child = {};  // posted by the task when it runs
        int childDelay = kImmediate;
    };
    struct Case {
        const char* name;
        std::vector<Posting> postings;
        int advanceBy;  // 0: runUntilIdle only
        const char* expected;
        std::size_t pendingAfter;
    };
    const Case cases[] = {
        {"immediate posts are FIFO", {{"a"}, {"b"}, {"c"}}, 0, "a b c", 0},
        {"delayed run by due time", {{"a", 30}, {"b", 10}, {"c", 20}}, 30, "b c a", 0},
        {"equal due times keep posting order", {{"a", 10}, {"b", 10}, {"c", 5}, {"d", 10}}, 10, "c a b d", 0},
        {"zero delay is an immediate post", {{"a", 0}, {"b"}, {"c", 0}}, 0, "a b c", 0},
        {"immediate before delayed", {{"a", 10}, {"b"}}, 10, "b a", 0},
        {"future tasks wait", {{"a", 10}, {"b"}}, 0, "b", 1},
        {"only the window runs", {{"a", 10}, {"b", 50}, {"c", 20}}, 20, "a c", 1},
        {"cancelled tasks never run", {{"a"}, {"b", 0, true}, {"c", 10, true}, {"d", 10}}, 10, "a d", 0},
        {"cancelled future task is not pending", {{"a", 10, true}, {"b", 20}}, 0, "", 1},
        {"posted by a task runs after earlier posts", {{"a", kImmediate, false, "a2"}, {"b"}}, 0, "a b a2", 0},
        {"delayed post inside the window runs in time", {{"a", 10, false, "x", 5}, {"b", 20}}, 20, "a x b", 0},
        {"delayed post past the window waits", {{"a", kImmediate, false, "x", 100}}, 50, "a", 1},
        {"delayed post at the window's end runs", {{"a", 10, false, "x", 10}}, 20, "a x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualMainLoop loop;
        std::vector<std::string> log;
        for (const Posting& p : c.postings) {
            Task task = [&loop, &log, p] {
                log.push_back(p.label);
                if (p.child.empty()) return;
                Task child = [&log, label = p.child] { log.push_back(label); };
                if (p.childDelay == kImmediate) {
                    loop.post(child);
                } else {
                    loop.postAfter(Millis{p.childDelay}, child).release();
                }
            };
            ScheduledTask handle;
            if (p.delay == kImmediate) {
                loop.post(task);
            } else {
                handle = loop.postAfter(Millis{p.delay}, task);
            }
            if (p.cancel) {
                ASSERT_TRUE(handle);
                handle.cancel();
            } else {
                handle.release();
            }
        }
        if (c.advanceBy == 0) {
            loop.runUntilIdle();
        } else {
            loop.advance(Millis{c.advanceBy});
        }
        EXPECT_EQ(joined(log), c.expected);
        EXPECT_EQ(loop.pendingCount(), c.pendingAfter);
    }
}

TEST(ManualMainLoop, ADroppedHandleCancelsAndAReleasedOneRuns) {
    ManualMainLoop loop;
    std::vector<std::string> log;
    {
        auto dropped = loop.postAfter(5ms, [&] { log.push_back("dropped"); });
    }
    loop.postAfter(5ms, [&] { log.push_back("released"); }).release();
    auto replaced = loop.postAfter(5ms, [&] { log.push_back("replaced"); });
    replaced = loop.postAfter(6ms, [&] { log.push_back("replacement"); });
    loop.advance(10ms);
    EXPECT_EQ(joined(log), "released replacement");
}

TEST(ManualMainLoop, AdvanceRunsDelayedTasksAtTheirTimes) {
    ManualMainLoop loop;
    const std::int64_t start = virtualMillis(loop);
    std::vector<std::pair<std::string, std::int64_t>> ran;
    auto record = [&](std::string label) {
        return [&ran, &loop, start, label] { ran.emplace_back(label, virtualMillis(loop) - start); };
    };
    loop.postAfter(25ms, record("b")).release();
    loop.postAfter(10ms,
                   [&] {
                       ran.emplace_back("a", virtualMillis(loop) - start);
                       loop.postAfter(5ms, record("a+5")).release();
                       loop.post(record("a-now"));
                   })
        .release();
    loop.postAfter(70ms, record("late")).release();

    loop.advance(5ms);
    EXPECT_TRUE(ran.empty());
    loop.advance(35ms);
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"a", 10}, {"a-now", 10}, {"a+5", 15}, {"b", 25}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(virtualMillis(loop) - start, 40);
    EXPECT_EQ(loop.pendingCount(), 1u);

    loop.advance(30ms);
    ASSERT_EQ(ran.size(), 5u);
    EXPECT_EQ(ran.back(), std::make_pair(std::string("late"), std::int64_t{70}));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST(ManualMainLoop, RunUntilServesWorkersThatHopToMain) {
    ManualMainLoop loop;
    constexpr int kWorkers = 6;
    constexpr int kHops = 20;
    int hopsOnMain = 0;  // main-thread state: only touched by tasks the loop runs
    int posted = 0;
    std::atomic<int> offMain{0};

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kHops; ++i) {
                loop.sync([&] {
                    if (!loop.isCurrent()) ++offMain;
                    ++hopsOnMain;
                });
                loop.post([&] { ++posted; });
            }
        });
    }
    // Workers from the global pool hop too.
    std::atomic<int> poolDone{0};
    for (int i = 0; i < 4; ++i) {
        GlobalQueue::async([&] {
            loop.sync([&] { ++hopsOnMain; });
            ++poolDone;
        });
    }

    const bool done = loop.runUntil(
        [&] { return hopsOnMain == kWorkers * kHops + 4 && posted == kWorkers * kHops && poolDone == 4; }, 60s);
    for (auto& t : workers) t.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(offMain.load(), 0);
}

TEST(ManualMainLoop, RunUntilGivesUpWithoutMovingTheVirtualClock) {
    ManualMainLoop loop;
    const std::int64_t start = virtualMillis(loop);
    bool delayedRan = false;
    auto delayed = loop.postAfter(1ms, [&] { delayedRan = true; });
    EXPECT_FALSE(loop.runUntil([&] { return delayedRan; }, 20ms));
    EXPECT_EQ(virtualMillis(loop), start);
    EXPECT_EQ(loop.pendingCount(), 1u);
}

TEST(ManualMainLoop, RunUntilNoticesWorkerStateWithoutAPost) {
    ManualMainLoop loop;
    std::atomic<bool> flag{false};
    std::thread worker([&] { flag = true; });
    EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, 60s));
    worker.join();
}

TEST(ManualMainLoop, SyncPropagatesExceptionsToTheWorker) {
    ManualMainLoop loop;
    std::atomic<bool> caught{false};
    std::thread worker([&] {
        try {
            loop.sync([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    EXPECT_TRUE(loop.runUntil([&] { return caught.load(); }, 60s));
    worker.join();
}

TEST(ManualMainLoop, AdoptCurrentThreadMovesTheMainThread) {
    ManualMainLoop loop;
    EXPECT_TRUE(loop.isCurrent());
    std::thread([&] {
        EXPECT_FALSE(loop.isCurrent());
        loop.adoptCurrentThread();
        EXPECT_TRUE(loop.isCurrent());
        int ran = 0;
        loop.post([&] { ++ran; });
        EXPECT_EQ(loop.runUntilIdle(), 1u);
        EXPECT_EQ(ran, 1);
    }).join();
    EXPECT_FALSE(loop.isCurrent());
}

TEST(ManualMainLoop, DestroyingTheInstalledLoopUninstallsIt) {
    {
        ManualMainLoop loop;
        MainQueue::setShared(&loop);
        EXPECT_TRUE(MainQueue::hasShared());
        EXPECT_EQ(&MainQueue::shared(), &loop);
    }
    EXPECT_FALSE(MainQueue::hasShared());
}

// A worker's answer can arrive while the loop that asked for it is being torn down (a test
// ending, the program quitting): it is dropped, never posted into a loop that is going away.
TEST(ManualMainLoop, AWorkerAnsweringWhileLoopsComeAndGoNeverReachesAGoneOne) {
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0}, dropped{0};
    std::thread worker([&] {
        while (!stop.load()) (MainQueue::postIfInstalled([] {}) ? posted : dropped).fetch_add(1);
    });
    while (dropped.load() == 0) std::this_thread::yield();
    // Each loop goes while the worker answers into it: it stays until an answer has reached it,
    // then goes with what came since still queued. It runs none of them: a worker that posts
    // faster than the loop runs tasks would keep runUntilIdle() from ever returning.
    constexpr int kLoops = 300;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;  // should answers stop arriving
    for (int i = 0; i < kLoops; ++i) {
        ManualMainLoop loop;
        MainQueue::setShared(&loop);
        while (loop.pendingCount() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    }
    stop = true;
    worker.join();
    EXPECT_FALSE(MainQueue::hasShared());
    EXPECT_FALSE(MainQueue::postIfInstalled([] { ADD_FAILURE() << "ran with no loop installed"; }));
    EXPECT_GE(posted.load(), kLoops);
    EXPECT_GT(dropped.load(), 0);
}

class MainThreadDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { MainQueue::setShared(nullptr); }
};

TEST_F(MainThreadDeathTest, RefusesWhatWouldDeadlockOrRunOffMain) {
    EXPECT_DEATH(
        {
            ManualMainLoop loop;
            loop.sync([] {});
        },
        "main thread");
    EXPECT_DEATH(MainQueue::shared(), "no main queue");
    // The message names where the check was made.
    EXPECT_DEATH(std::thread([] { assertMainThread(); }).join(), "not on the main thread.*DispatchTest.cpp:[0-9]+");
    EXPECT_DEATH(
        {
            ManualMainLoop loop;
            MainQueue::setShared(&loop);
            std::thread([] { assertMainThread(); }).join();
        },
        "not on the main thread");
    EXPECT_DEATH(
        {
            // Once another thread owns the installed loop, the process's first
            // thread is off main.
            ManualMainLoop loop;
            MainQueue::setShared(&loop);
            std::thread([&] { loop.adoptCurrentThread(); }).join();
            assertMainThread();
        },
        "not on the main thread");
    EXPECT_DEATH(
        {
            ManualMainLoop loop;
            std::thread([&] { loop.runUntilIdle(); }).join();
        },
        "off its main thread");
}

TEST_F(MainThreadDeathTest, AllowsTheMainThread) {
    assertMainThread();
    ManualMainLoop loop;
    MainQueue::setShared(&loop);
    assertMainThread();
    SUCCEED();
}

// ---------------------------------------------------------------------------------------
// SerialQueue

TEST(SerialQueue, RunsTasksInOrderOnItsOwnNamedThread) {
    SerialQueue queue("quillon.recording.start");
    EXPECT_EQ(queue.name(), "quillon.recording.start");
    EXPECT_FALSE(queue.isCurrent());

    std::vector<int> order;  // touched only on the queue
    std::atomic<int> offQueue{0};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (!queue.isCurrent() || std::this_thread::get_id() == caller) ++offQueue;
            order.push_back(i);
        });
    }
    std::string threadName;
    std::size_t seenBySync = 0;
    queue.sync([&] {
        seenBySync = order.size();
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
        // sync from the queue itself runs inline instead of deadlocking
        bool inlineRan = false;
        queue.sync([&] { inlineRan = true; });
        EXPECT_TRUE(inlineRan);
    });
    EXPECT_EQ(seenBySync, 200u);
    EXPECT_EQ(threadName, "quillon.recordi");
    EXPECT_EQ(offQueue.load(), 0);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(order[i], i);
}

TEST(SerialQueue, AsyncAfterHonoursCancellation) {
    SerialQueue queue("quillon.test.timer");
    std::vector<std::string> log;  // touched only on the queue
    std::promise<void> finished;
    // The queue waits until everything is posted and cancelled: however slowly this thread
    // runs, no task comes due unseen before the cancel.
    std::promise<void> posted;
    queue.async([gate = posted.get_future().share()] { gate.wait(); });
    ScheduledTask cancelled = queue.asyncAfter(5ms, [&] { log.push_back("cancelled"); });
    auto late = queue.asyncAfter(30ms, [&] {
        log.push_back("late");
        finished.set_value();
    });
    queue.asyncAfter(15ms, [&] { log.push_back("early"); }).release();
    {
        auto dropped = queue.asyncAfter(10ms, [&] { log.push_back("dropped"); });
    }
    queue.async([&] { log.push_back("now"); });
    cancelled.cancel();
    EXPECT_FALSE(cancelled);
    posted.set_value();
    ASSERT_EQ(finished.get_future().wait_for(60s), std::future_status::ready);
    queue.sync([] {});
    EXPECT_EQ(joined(log), "now early late");
}

// Immediate and delayed tasks share one order: by due time, then by posting order.
TEST(SerialQueue, DelayedTasksDoNotOvertakeEarlierPosts) {
    SerialQueue queue("quillon.test.order");
    std::vector<std::string> log;  // touched only on the queue
    auto gate = std::make_shared<Gate>();
    // Hold the queue so that everything below is queued before anything runs.
    queue.async([gate] { gate->waitFor(1); });
    queue.async([&] { log.push_back("A"); });
    queue.asyncAfter(0ms, [&] { log.push_back("B"); }).release();
    queue.asyncAfter(20ms, [&] { log.push_back("due-at-20"); }).release();
    std::this_thread::sleep_for(40ms);
    // Posted after the delayed task fell due: still behind it, and ahead of nothing
    // posted earlier.
    queue.async([&] { log.push_back("posted-at-40"); });
    gate->arrive();
    queue.sync([] {});
    EXPECT_EQ(joined(log), "A B due-at-20 posted-at-40");
}

TEST(SerialQueue, ATaskPostedBeforeADelayedOneFallsDueRunsFirst) {
    SerialQueue queue("quillon.test.order2");
    std::vector<std::string> log;
    std::promise<void> finished;
    auto gate = std::make_shared<Gate>();
    const auto start = std::chrono::steady_clock::now();
    auto delayed = queue.asyncAfter(300ms, [&] {
        log.push_back("delayed");
        finished.set_value();
    });
    // This one holds the queue past the delayed task's due time; the task posted behind
    // it was posted first and runs first.
    queue.async([gate] { gate->waitFor(1); });
    queue.async([&] { log.push_back("posted-early"); });
    const bool postedBeforeDue = std::chrono::steady_clock::now() - start < 250ms;
    std::this_thread::sleep_until(start + 400ms);
    gate->arrive();
    ASSERT_EQ(finished.get_future().wait_for(60s), std::future_status::ready);
    queue.sync([] {});
    if (!postedBeforeDue) GTEST_SKIP() << "the machine stalled past the delayed task's due time";
    EXPECT_EQ(joined(log), "posted-early delayed");
}

TEST(SerialQueue, DestructionDrainsQueuedTasksAndDropsDelayedOnes) {
    std::atomic<int> ran{0};
    std::atomic<bool> delayedRan{false};
    auto gate = std::make_shared<Gate>();
    {
        SerialQueue queue("quillon.test.drain");
        queue.async([gate] { gate->waitFor(1); });  // holds the queue until everything is queued
        for (int i = 0; i < 50; ++i) queue.async([&] { ++ran; });
        queue.asyncAfter(std::chrono::hours{1}, [&] { delayedRan = true; }).release();
        gate->arrive();
    }
    EXPECT_EQ(ran.load(), 50);
    EXPECT_FALSE(delayedRan.load());
}

TEST(SerialQueue, CanBeDestroyedByItsOwnTask) {
    auto holder = std::make_shared<std::unique_ptr<SerialQueue>>(std::make_unique<SerialQueue>("quillon.test.self"));
    std::promise<void> done;
    (*holder)->async([holder, &done] {
        holder->reset();
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
}

// Stands for the per-thread clean-up libraries run as a thread ends (OpenSSL's among them).
struct ThreadEnd {
    std::shared_ptr<std::atomic<bool>> seen;
    std::chrono::milliseconds lasts{0};
    ~ThreadEnd() {
        std::this_thread::sleep_for(lasts);
        if (seen) seen->store(true);
    }
};

// Hands over a thread whose work is done at once (`finished`) and whose thread-local clean-up
// then lasts 300 ms before it sets `ended`.
void adoptSlowlyEnding(std::shared_ptr<std::atomic<bool>> ended, std::shared_ptr<std::atomic<bool>> finished) {
    EndingThreads::adopt(std::thread([ended, finished] {
                             thread_local ThreadEnd threadEnd;
                             threadEnd.seen = ended;
                             threadEnd.lasts = 300ms;
                             finished->store(true);
                         }),
                         finished);
}

TEST(SerialQueue, DestroyedByItsOwnTaskFinishesItsWorkAndEndsBeforeTheExitGoesOn) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> restOfTaskRan{false};
    std::atomic<bool> queuedTaskRan{false};
    Gate queued;
    std::promise<void> destroyed;
    auto holder = std::make_shared<std::unique_ptr<SerialQueue>>(std::make_unique<SerialQueue>("quillon.test.end"));
    (*holder)->async([&, holder] {
        thread_local ThreadEnd threadEnd;
        threadEnd.seen = ended;
        queued.waitFor(1);
        holder->reset();
        destroyed.set_value();
        restOfTaskRan = true;
    });
    (*holder)->async([&] { queuedTaskRan = true; });
    queued.arrive();
    ASSERT_EQ(destroyed.get_future().wait_for(60s), std::future_status::ready);

    EndingThreads::joinAll();  // what the exit does first
    EXPECT_TRUE(restOfTaskRan.load());
    EXPECT_TRUE(queuedTaskRan.load());
    EXPECT_TRUE(ended->load()) << "the queue's thread has ended, its clean-up included";
    EXPECT_EQ(EndingThreads::count(), 0u);
}

TEST(EndingThreads, JoinAllWaitsForAJoinAnotherThreadHasBegun) {
    EndingThreads::joinAll();  // what earlier tests of this process left
    // Two finished threads, one still in its lengthy clean-up.
    auto slowEnded = std::make_shared<std::atomic<bool>>(false);
    auto slowFinished = std::make_shared<std::atomic<bool>>(false);
    adoptSlowlyEnding(slowEnded, slowFinished);
    auto quickFinished = std::make_shared<std::atomic<bool>>(false);
    EndingThreads::adopt(std::thread([quickFinished] { quickFinished->store(true); }), quickFinished);
    while (!slowFinished->load() || !quickFinished->load()) std::this_thread::sleep_for(1ms);

    // A third thread hands itself over and so takes on joining the two.
    auto lastMayEnd = std::make_shared<Gate>();
    auto lastFinished = std::make_shared<std::atomic<bool>>(false);
    std::thread last([lastMayEnd, lastFinished] {
        lastMayEnd->waitFor(1);
        lastFinished->store(true);
    });
    std::thread handing([&last, lastFinished] { EndingThreads::adopt(std::move(last), lastFinished); });
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (EndingThreads::count() != 1 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
    const bool handedOver = EndingThreads::count() == 1;

    lastMayEnd->arrive();
    EndingThreads::joinAll();  // what the exit does first
    const bool endedBeforeTheExitWentOn = slowEnded->load();
    handing.join();
    EndingThreads::joinAll();
    // A pool worker of an earlier test retiring meanwhile takes the joins on itself instead.
    if (!handedOver) GTEST_SKIP() << "another thread took the hand-over";
    EXPECT_TRUE(endedBeforeTheExitWentOn) << "the exit went on while a thread was still ending";
}

// Ends the whole process with status 3 as its thread ends: stands for a thread that must not
// end once the exit's join has begun.
struct MustNotEnd {
    ~MustNotEnd() {
        std::fputs("a thread ended after the exit's join had begun\n", stderr);
        ::_exit(3);
    }
};

// What the exit's join must still cover: each case hands a thread over once it has begun.
void queueDestroyedByItsOwnTask() {
    auto holder = std::make_shared<std::unique_ptr<SerialQueue>>(std::make_unique<SerialQueue>("quillon.test.late"));
    (*holder)->async([holder] {
        thread_local MustNotEnd mustNotEnd;
        holder->reset();
    });
    // Handed over, the thread either waits for good or goes on to end (and the exit's own
    // join, run again as its handler, waits for that).
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (EndingThreads::count() == 0 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
}

void threadHandedOverByAnother() {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    adoptSlowlyEnding(ended, finished);
    if (!ended->load()) {
        std::fputs("a thread was handed over and left unjoined\n", stderr);
        ::_exit(3);
    }
}

// Runs `ending` in a fresh copy of this program that really exits, its exit handlers included,
// and expects status 0. A copy still running after 30 s is ended by its alarm: a hang fails
// the case instead of stalling the run.
void expectExitsCleanly(const std::function<void()>& ending) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::alarm(30);
            ending();
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EndingThreadsDeathTest, NoThreadHandedOverAfterTheExitsJoinEndsUnjoined) {
    const std::pair<const char*, void (*)()> cases[] = {
        {"a queue destroyed by its own task", queueDestroyedByItsOwnTask},
        {"a thread handed over by another", threadHandedOverByAnother},
    };
    for (const auto& [name, handOver] : cases) {
        SCOPED_TRACE(name);
        expectExitsCleanly([handOver] {
            settleThreadsForExit();  // what a test's main does once its tests are done
            handOver();
            std::exit(0);
        });
    }
}

// The last owner of the queue in the cases below. A static object: the exit destroys it after
// its join, on whichever thread runs the exit.
std::unique_ptr<SerialQueue> queueOwnedByAStatic;

// exit() called from a task: the thread running the exit goes on with it whatever the exit
// releases, the last owner of that very thread's queue included.
TEST(EndingThreadsDeathTest, TheThreadRunningTheExitNeverParks) {
    const std::pair<const char*, void (*)(Task)> cases[] = {
        {"from a task of the queue the exit destroys", [](Task task) { queueOwnedByAStatic->async(std::move(task)); }},
        {"from a pool worker's task", [](Task task) { GlobalQueue::async(std::move(task)); }},
    };
    for (const auto& [name, runExit] : cases) {
        SCOPED_TRACE(name);
        expectExitsCleanly([runExit] {
            queueOwnedByAStatic = std::make_unique<SerialQueue>("quillon.test.exit");
            runExit([] { std::exit(0); });
            for (;;) ::pause();
        });
    }
}

// ---------------------------------------------------------------------------------------
// GlobalQueue

TEST(GlobalQueue, BlockingTasksDoNotStarveEachOther) {
    constexpr int kTasks = 8;
    Gate started;
    Gate finished;
    std::atomic<int> sawAll{0};
    for (int i = 0; i < kTasks; ++i) {
        GlobalQueue::async([&] {
            started.arrive();
            if (started.waitFor(kTasks)) ++sawAll;
            finished.arrive();
        });
    }
    ASSERT_TRUE(finished.waitFor(kTasks));
    EXPECT_EQ(sawAll.load(), kTasks);
    EXPECT_GE(GlobalQueue::threadCount(), static_cast<std::size_t>(kTasks));
}

// ---------------------------------------------------------------------------------------
// RepeatingTimer

TEST(RepeatingTimer, TicksEveryIntervalUntilStopped) {
    ManualMainLoop loop;
    const std::int64_t start = virtualMillis(loop);
    std::vector<std::int64_t> ticks;
    RepeatingTimer timer(loop, 100ms, [&] { ticks.push_back(virtualMillis(loop) - start); });
    EXPECT_FALSE(timer.isRunning());
    loop.advance(500ms);
    EXPECT_TRUE(ticks.empty());

    timer.start();
    EXPECT_TRUE(timer.isRunning());
    loop.advance(99ms);
    EXPECT_TRUE(ticks.empty());
    loop.advance(251ms);
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{600, 700, 800}));

    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advance(1000ms);
    EXPECT_EQ(ticks.size(), 3u);

    timer.start();  // restarts one interval from now
    loop.advance(100ms);
    EXPECT_EQ(ticks.back(), 1950);
}

TEST(RepeatingTimer, StopsWhenStoppedOrDestroyedFromItsOwnTick) {
    struct Case {
        const char* name;
        bool destroy;
    };
    for (const Case c : {Case{"stop", false}, Case{"destroy", true}}) {
        SCOPED_TRACE(c.name);
        ManualMainLoop loop;
        int ticks = 0;
        std::unique_ptr<RepeatingTimer> timer;
        timer = std::make_unique<RepeatingTimer>(loop, 10ms, [&] {
            if (++ticks < 2) return;
            if (c.destroy) {
                timer.reset();
            } else {
                timer->stop();
            }
        });
        timer->start();
        loop.advance(100ms);
        EXPECT_EQ(ticks, 2);
        EXPECT_EQ(timer == nullptr, c.destroy);
        EXPECT_EQ(loop.pendingCount(), 0u);
    }
}

TEST(RepeatingTimer, DestructionCancelsThePendingTick) {
    ManualMainLoop loop;
    int ticks = 0;
    {
        RepeatingTimer timer(loop, 10ms, [&] { ++ticks; });
        timer.start();
        loop.advance(15ms);
    }
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advance(100ms);
    EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace quillon
