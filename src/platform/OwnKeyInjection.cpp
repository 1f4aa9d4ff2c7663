/*
 * Counts the live OwnKeyInjection objects and notes when one ends, so that active() stays true for
 * kGrace afterwards.
 */
#include "platform/OwnKeyInjection.h"

#include <atomic>
#include <cstdint>

namespace quillon::platform {

namespace {

std::atomic<int> running{0};
// steady_clock milliseconds at which the last injection ended.
std::atomic<std::int64_t> lastEnd{INT64_MIN / 2};

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

OwnKeyInjection::OwnKeyInjection() {
    running.fetch_add(1);
}

OwnKeyInjection::~OwnKeyInjection() {
    // Stored before the count drops, so active() sees no gap between the two.
    lastEnd.store(nowMillis());
    running.fetch_sub(1);
}

bool OwnKeyInjection::active() {
    // Starting lastEnd at INT64_MIN / 2 keeps this subtraction from overflowing.
    return running.load() > 0 || nowMillis() - lastEnd.load() < kGrace.count();
}

}  // namespace quillon::platform
