/*
 * Exercises notifications delivered by name and changes heard from a published value. In both,
 * registering returns a handle, and resetting it ends delivery. Handlers write into locals
 * captured by reference, so a call after the reset would show in the recorded list or count.
 */
#include <gtest/gtest.h>

#include "base/NotificationCenter.h"
#include "base/Observable.h"

namespace quillon {
namespace {

TEST(NotificationCenter, DeliversByNameUntilTheTokenGoes) {
    NotificationCenter center;
    std::vector<std::string> seen;
    auto token = center.addObserver("quillon.session.didStart", [&](const Notification& n) {
        seen.push_back(n.value<std::string>("sessionID").value_or("?"));
    });
    auto other = center.addObserver("other", [&](const Notification&) { seen.push_back("other"); });
    center.post("quillon.session.didStart", {{"sessionID", std::string("A")}});
    center.post("quillon.session.didStart", {{"sessionID", 7}});  // wrong type reads as absent
    token.reset();
    center.post("quillon.session.didStart", {{"sessionID", std::string("B")}});
    // "other" is missing because nothing posts that name, and "B" because it follows the reset.
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "?"}));
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileHandling) {
    NotificationCenter center;
    int calls = 0;
    // Declared before registration so the handler can capture it by reference and reset it during
    // delivery.
    ObserverToken token;
    token = center.addObserver("n", [&](const Notification&) {
        ++calls;
        token.reset();
    });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, TokenOutlivingItsCentreIsHarmless) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("n", [](const Notification&) {});
    }
    token.reset();
}

// Only the owner changes a published value.
struct Counter {
    Published<int, Counter> value{1};
    void set(int v) { value.set(v); }
};

TEST(Published, SubscribersHearChangesUntilUnsubscribed) {
    Counter counter;
    std::vector<int> heard;
    auto sub = counter.value.subscribe([&](const int& v) { heard.push_back(v); });
    counter.set(2);
    sub.reset();
    counter.set(3);
    // The initial 1 is not replayed on subscribing, and 3 comes after the reset, though the value
    // still changes.
    EXPECT_EQ(heard, std::vector<int>{2});
    EXPECT_EQ(counter.value.get(), 3);
    // Declared outside the block so its reset runs after the counter is destroyed.
    Subscription outlives;
    {
        Counter shortLived;
        outlives = shortLived.value.subscribe([](const int&) {});
    }
    outlives.reset();
}

}  // namespace
}  // namespace quillon
