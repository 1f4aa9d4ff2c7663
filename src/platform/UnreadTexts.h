#pragma once
// The typed texts whose window has not yet shown that it read them. A window that takes
// _NET_WM_PING answers a ping only once it has read the events sent before it: each text's window
// is pinged after its keys, and the text stays unread until the answer comes; an answer to a later
// ping of the same window tells as much. An answer that never comes proves nothing: the window
// may answer where nobody listens, or stay stopped. Past kUnreadTextBound the text counts as read,
// as one typed into a window that takes no ping does: its keycodes may be mapped anew, unless it
// was the last text, and nothing waits behind it any more.
#include <cstdint>
#include <set>
#include <vector>

#include "base/Clock.h"

namespace quillon::platform {

// How long a text counts as unread while its window has not answered.
constexpr Millis kUnreadTextBound{30000};

class UnreadTexts {
public:
    // Text number `text` was typed into `window`, pinged after its keys at `at`.
    void pinged(std::uint32_t text, std::uint64_t window, MonoTime at);
    // `window` answered the ping after text `text`: it has read that text and those typed into
    // it before. An answer nobody asked for changes nothing.
    void answered(std::uint32_t text, std::uint64_t window);
    // `window` is gone: it reads nothing more.
    void windowGone(std::uint64_t window);
    // Forgets the texts pinged more than kUnreadTextBound before `now`.
    void expire(MonoTime now);

    // The windows that owe an answer, and the texts they owe it for.
    std::set<std::uint64_t> windows() const;
    std::set<std::uint32_t> texts() const;
    // Whether a text typed into `window` is still unread.
    bool unreadIn(std::uint64_t window) const;
    bool empty() const { return pinged_.empty(); }

private:
    struct Ping {
        std::uint32_t text = 0;
        std::uint64_t window = 0;
        MonoTime at{};
    };
    std::vector<Ping> pinged_;  // in the order they were sent
};

}  // namespace quillon::platform
