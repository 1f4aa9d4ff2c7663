/*
 * Runs the main-thread queue against a real Qt event loop and real threads. Tasks are posted from
 * a worker or from the test thread, but none of them can run until the test thread pumps events
 * through runUntil(). Each test therefore sets up its work first, pumps until a condition holds,
 * and then checks the results.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <thread>
#include <vector>

#include "ui/QtMainQueue.h"

namespace quillon::ui {
namespace {

class QtMainQueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt keeps references to argc and argv for the life of the application object, so they are
        // static rather than local.
        static int argc = 1;
        static char name[] = "quillon_ui_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    // Runs the event loop until `done` holds or two seconds of real time pass.
    static bool runUntil(const std::function<bool()>& done) {
        QTimer guard;
        guard.setSingleShot(true);
        // The guard is itself a Qt timer, so it turns inactive when the loop below handles its
        // timeout. A condition that never holds then fails the test instead of hanging it.
        guard.start(2000);
        while (!done() && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        // Asks once more, so a condition met in the last round still counts.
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
    // Joining before any event is processed shows that post() does not wait for its task; if it
    // did, this would deadlock.
    worker.join();
    ASSERT_TRUE(runUntil([&] { return order.size() == 5; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain);
}

TEST_F(QtMainQueueTest, DelayedTasksCanBeCancelledFromAnyThread) {
    bool cancelledRan = false, keptRan = false, workerDelayedRan = false;
    auto cancelled = queue.postAfter(Millis{20}, [&] { cancelledRan = true; });
    queue.postAfter(Millis{30}, [&] { keptRan = true; });
    std::thread worker([&] { queue.postAfter(Millis{10}, [&] { workerDelayedRan = true; }); });
    worker.join();
    cancelled.cancel();
    // The kept task is due at 30 ms, after the cancelled one at 20 ms, so once it has run the
    // cancelled one has had its chance.
    ASSERT_TRUE(runUntil([&] { return keptRan && workerDelayedRan; }));
    EXPECT_FALSE(cancelledRan);
}

TEST_F(QtMainQueueTest, SyncFromAWorkerWaitsForTheMainThread) {
    int value = 0;
    bool finished = false;
    std::thread worker([&] {
        queue.sync([&] { value = 42; });
        finished = true;
    });
    // Pump before joining: the worker is inside sync(), whose task runs on this thread, so joining
    // first would block both.
    ASSERT_TRUE(runUntil([&] { return value == 42; }));
    worker.join();
    // A plain bool written by the worker, so it is read after the join.
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace quillon::ui
