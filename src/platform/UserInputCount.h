#pragma once
// Counts the user's own keys and clicks, other than the keys of the program's shortcuts, as the
// key listener sees them. Delivery takes a mark when it captures its target and compares it
// before any key goes out: keys post to whatever window has the focus when the target handles
// them, so a key or click of the user's in between may have moved that focus already.
#include <cstdint>

namespace quillon::platform {

class UserInputCount {
public:
    // The number of the user's keys and clicks so far; it only grows.
    static std::uint64_t current();
    // The key listener saw a key or click of the user's. Any thread.
    static void record();
};

}  // namespace quillon::platform
