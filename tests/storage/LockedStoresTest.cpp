// Two-thread stress of the stores that guard their state with a lock of their own; run
// under ThreadSanitizer to catch an access outside the lock.
#include <atomic>
#include <thread>

#include "StoreTestSupport.h"
#include "base/Json.h"
#include "storage/LearningEventStore.h"
#include "storage/PendingEditStore.h"

namespace quillon {
namespace {

// Both tests load a store from a fixture, let one thread change it while another reads it until an
// atomic flag goes up, and join the two before comparing totals, memory and file. The writing
// thread raises the flag after its last change, since the reading loop has no other way to end.
class LockedStoresTest : public test::SealedHomeTest {};

TEST_F(LockedStoresTest, LearningEventsRecordAndCheckFromTwoThreads) {
    test::writeText(home.dataFile("learning_events.json"), test::fixtureText("learning-events.json"));
    auto store = std::make_shared<LearningEventStore>(home.dataFile("learning_events.json"));
    constexpr int kRecords = 200;
    std::atomic<bool> done{false};
    // The checking thread counts mismatches here instead of asserting inside its loop; the total
    // is judged after both joins.
    std::atomic<int> wrongAnswers{0};

    std::thread recorder([&] {
        for (int i = 0; i < kRecords; ++i) {
            DictionaryLearningResult r;
            r.id = Uuid::random();
            r.wrong = "w" + std::to_string(i);
            r.correct = "c";
            r.date = Date{static_cast<double>(i)};
            store->record(r);
        }
        done = true;
    });
    std::thread checker([&] {
        while (!done) {
            if (!store->isSuppressed("A", "B")) ++wrongAnswers;  // the loaded rejected event
            if (store->isSuppressed("w1", "c")) ++wrongAnswers;  // recorded ones are accepted
            const auto events = store->events();
            if (events.empty() || events.size() > LearningEventStore::kMaxEvents) ++wrongAnswers;
        }
    });
    recorder.join();
    checker.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    const auto events = store->events();
    // The fixture's 3 events plus 200 records make 203, below the store's cap, so nothing may be
    // missing.
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kRecords) + 3);
    EXPECT_EQ(events.front().wrong, "w" + std::to_string(kRecords - 1));
    LearningEventStore reloaded(store->filePath());
    EXPECT_EQ(reloaded.events(), events);
}

TEST_F(LockedStoresTest, PendingEditsTakenWhileReadFromAnotherThread) {
    test::writeText(home.dataFile("pending_edits.json"), test::fixtureText("pending-edits-three.json"));
    auto store = std::make_shared<PendingEditStore>(home.dataFile("pending_edits.json"));
    std::atomic<std::size_t> takenTotal{0};
    std::atomic<bool> done{false};
    std::thread taker([&] {
        // Whichever call comes first gets all three items and the other 49 get none. A total above
        // 3 would mean an item was handed out twice.
        for (int i = 0; i < 50; ++i) takenTotal += store->takeAll().size();
        done = true;
    });
    std::thread reader([&] {
        while (!done) (void)store->items().size();
    });
    taker.join();
    reader.join();
    EXPECT_EQ(takenTotal.load(), 3u);
    EXPECT_EQ(test::readStoreJson(store->filePath()), Json::array());
}

}  // namespace
}  // namespace quillon
