// The typed texts whose window has not answered the ping sent after them: an answer tells that
// the window read that text and every one typed into it before; a window that is gone, or that
// has not answered within the bound, holds none back any more.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/UnreadTexts.h"

namespace quillon::platform {
namespace {

constexpr std::uint64_t kKonsole = 0x2a00007, kUrxvt = 0x2c00007;
const MonoTime kStart{std::chrono::seconds(1000)};

TEST(UnreadTexts, AnAnswerReadsItsTextAndThoseBeforeItInItsWindowOnly) {
    struct Case {
        std::string what;
        std::function<void(UnreadTexts&)> then;
        std::set<std::uint32_t> unread;
        bool konsoleUnread;
    };
    // Konsole got texts 1 and 3, urxvt text 2; each pinged a second after the last.
    const std::vector<Case> cases{
        {"nothing answered", [](UnreadTexts&) {}, {1, 2, 3}, true},
        {"Konsole answered after its last text", [](UnreadTexts& u) { u.answered(3, kKonsole); }, {2}, false},
        {"Konsole answered after its first text", [](UnreadTexts& u) { u.answered(1, kKonsole); }, {2, 3}, true},
        {"an answer naming another window's text", [](UnreadTexts& u) { u.answered(2, kKonsole); }, {1, 2, 3}, true},
        {"an answer to no ping", [](UnreadTexts& u) { u.answered(9, kUrxvt); }, {1, 2, 3}, true},
        {"Konsole's window is gone", [](UnreadTexts& u) { u.windowGone(kKonsole); }, {2}, false},
        {"just inside the bound of the first",
         [](UnreadTexts& u) { u.expire(kStart + kUnreadTextBound - Millis(1)); },
         {1, 2, 3},
         true},
        {"the first past the bound, unanswered",
         [](UnreadTexts& u) { u.expire(kStart + kUnreadTextBound); },
         {2, 3},
         true},
        {"every one past the bound",
         [](UnreadTexts& u) { u.expire(kStart + Millis(2000) + kUnreadTextBound); },
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnreadTexts unread;
        unread.pinged(1, kKonsole, kStart);
        unread.pinged(2, kUrxvt, kStart + Millis(1000));
        unread.pinged(3, kKonsole, kStart + Millis(2000));
        c.then(unread);
        EXPECT_EQ(unread.texts(), c.unread);
        EXPECT_EQ(unread.unreadIn(kKonsole), c.konsoleUnread);
        EXPECT_EQ(unread.empty(), c.unread.empty());
    }
}

// The record of typed keys starts its numbers again once cleared: an answer reads the latest
// ping of its number, and with it those sent to that window before.
TEST(UnreadTexts, AnAnswerAfterTheNumbersStartedAgainReadsTheLatestPing) {
    UnreadTexts unread;
    unread.pinged(1, kKonsole, kStart);
    unread.pinged(1, kUrxvt, kStart + Millis(10));
    unread.pinged(2, kKonsole, kStart + Millis(20));
    unread.pinged(1, kKonsole, kStart + Millis(30));
    unread.answered(1, kKonsole);
    EXPECT_FALSE(unread.unreadIn(kKonsole));
    EXPECT_EQ(unread.windows(), std::set<std::uint64_t>{kUrxvt});
}

}  // namespace
}  // namespace quillon::platform
