#pragma once
// How long a test waits on another program before it calls that program hung: gdb, a desktop
// application, a copy of our own program, a probe, a server of the test session. A busy machine
// makes such a program slow, never hung (gdb needs over half a minute to start our Debug build
// on an eighth of a core), so the limit is minutes and catches only a hang. Every wait for
// another program to start, answer or end uses it; a wait returns as soon as the program is
// there, so a working run costs nothing more. A deadline our own code promises (the bridge's
// 2 s, a probe's time-out) keeps its own figure, counted from when the other side is ready.
// tests/CMakeLists.txt reads the figure from this file for ctest's time-outs, which sit above
// the waits of each test.
#include <chrono>
#include <functional>
#include <thread>

namespace quillon::test {

inline constexpr std::chrono::minutes kHangLimit{3};
// The same in milliseconds, for C interfaces that take an int (a D-Bus call's time-out).
inline constexpr int kHangLimitMs = static_cast<int>(std::chrono::milliseconds(kHangLimit).count());

// One hang limit for a run of waits on the same program (its lines, then its end), counted
// from when this is made.
class HangDeadline {
public:
    // The time left, never below zero.
    std::chrono::milliseconds left() const {
        const auto now = std::chrono::steady_clock::now();
        return now >= end_ ? std::chrono::milliseconds{0}
                           : std::chrono::duration_cast<std::chrono::milliseconds>(end_ - now);
    }

private:
    std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::now() + kHangLimit;
};

// Looks at `done` every `interval` until it holds or the hang limit passes; whether it came to
// hold. For what another program does in its own time: a file it writes, a window it shows.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds interval = std::chrono::milliseconds{10}) {
    const HangDeadline deadline;
    while (!done()) {
        if (deadline.left().count() == 0) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace quillon::test
