/*
 * Checks that tasks queued from the test thread or a worker run on the Qt application's thread, in
 * order and not before their delay. No task runs until a test processes events through runUntil,
 * so work can be queued, cancelled or dropped first. The tasks then set plain variables without
 * locks, because they run on the same thread as the checks.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/QtMainQueue.h"

namespace quillon::platform::qt_impl {
namespace {

class QtMainQueueTest : public ::testing::Test {
protected:
    // Qt keeps references to argc and argv, so they are static. If the process already has an
    // application, that one is used and app_ stays null.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "quillon_platform_qt_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    // Runs the event loop until `done` holds or two seconds of real time pass.
    static bool runUntil(const std::function<bool()>& done) {
        QTimer guard;
        // Single shot, so that isActive() turns false after the timeout; a repeating timer would
        // stay active and the loop would never give up.
        guard.setSingleShot(true);
        guard.start(2000);
        while (!done() && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return done();
    }
    static inline QCoreApplication* app_ = nullptr;
    QtMainQueue queue;
};

TEST_F(QtMainQueueTest, PostsRunInOrderOnTheMainThread) {
    std::vector<int> order;
    bool allOnMain = true;
    EXPECT_TRUE(queue.isCurrent());
    std::thread worker([&] {
        EXPECT_FALSE(queue.isCurrent());
        for (int i = 0; i < 5; ++i)
            queue.post([&, i] {
                allOnMain = allOnMain && queue.isCurrent();
                order.push_back(i);
            });
    });
    // Joined before events are processed, so all five tasks are already queued when the first one
    // runs.
    worker.join();
    ASSERT_TRUE(runUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain);
}

TEST_F(QtMainQueueTest, DelayedTasksCanBeCancelledFromAnyThread) {
    bool cancelledRan = false, keptRan = false, workerDelayedRan = false;
    auto cancelled = queue.postAfter(Millis{20}, [&] { cancelledRan = true; });
    // release() lets the task outlive its handle, a temporary here that would otherwise cancel it
    // on destruction.
    queue.postAfter(Millis{30}, [&] { keptRan = true; }).release();
    std::thread worker([&] { queue.postAfter(Millis{10}, [&] { workerDelayedRan = true; }).release(); });
    worker.join();
    cancelled.cancel();
    ASSERT_TRUE(runUntil([&] { return keptRan && workerDelayedRan; }));
    EXPECT_FALSE(cancelledRan);
}

TEST_F(QtMainQueueTest, ADroppedHandleNeverRuns) {
    bool droppedRan = false, laterRan = false;
    {
        auto dropped = queue.postAfter(Millis{5}, [&] { droppedRan = true; });
    }
    auto later = queue.postAfter(Millis{20}, [&] { laterRan = true; });
    ASSERT_TRUE(runUntil([&] { return laterRan; }));
    EXPECT_FALSE(droppedRan);
}

// QTimer counts in int milliseconds: a delay past 2^31 ms must neither wrap to a short
// one nor be lost.
TEST_F(QtMainQueueTest, LongDelaysDoNotFireEarly) {
    bool longRan = false, wrapRan = false, shortRan = false;
    // Cut to 32 bits, 2^32 + 10 would be 10 ms, well before the 80 ms task that ends the wait;
    // 2^31 + 5 would turn negative.
    auto wrapping = queue.postAfter(Millis{(std::int64_t{1} << 32) + 10}, [&] { wrapRan = true; });
    auto beyondInt = queue.postAfter(Millis{(std::int64_t{1} << 31) + 5}, [&] { longRan = true; });
    auto shortOne = queue.postAfter(Millis{80}, [&] { shortRan = true; });
    ASSERT_TRUE(runUntil([&] { return shortRan; }));
    EXPECT_FALSE(wrapRan);
    EXPECT_FALSE(longRan);
    EXPECT_TRUE(wrapping);
    EXPECT_TRUE(beyondInt);
}

TEST_F(QtMainQueueTest, DelayedAndImmediateTasksKeepTheirOrder) {
    std::vector<std::string> order;
    auto b = queue.postAfter(Millis{0}, [&] { order.push_back("B"); });
    queue.post([&] { order.push_back("A"); });
    auto c = queue.postAfter(Millis{30}, [&] { order.push_back("C"); });
    ASSERT_TRUE(runUntil([&] { return order.size() == 3; }));
    // Only C's place is checked; A and B may run in either order.
    EXPECT_EQ(order.back(), "C");
}

TEST_F(QtMainQueueTest, SyncFromAWorkerWaitsForTheMainThread) {
    int value = 0;
    bool finished = false;
    std::thread worker([&] {
        queue.sync([&] { value = 42; });
        finished = true;
    });
    // The loop must run before the join: the worker is blocked in sync() until this thread runs
    // its task, so joining first would deadlock.
    ASSERT_TRUE(runUntil([&] { return value == 42; }));
    worker.join();
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace quillon::platform::qt_impl
