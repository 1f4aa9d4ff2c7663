#include "base/Clock.h"

namespace quillon {

namespace {

std::atomic<Clock*> installedClock{nullptr};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace

Clock& Clock::shared() {
    if (Clock* clock = installedClock.load(std::memory_order_acquire)) return *clock;
    return systemClock();
}

void Clock::setShared(Clock* clock) {
    installedClock.store(clock, std::memory_order_release);
}

ManualClock::ManualClock(WallTime wallStart) : wallStart_(wallStart) {}

MonoTime ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return MonoTime{} + elapsed_;
}

WallTime ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wallStart_ + elapsed_;
}

void ManualClock::advance(Millis delta) {
    // The monotonic clock never goes backwards.
    if (delta <= Millis{0}) return;
    std::lock_guard lock(mutex_);
    elapsed_ += delta;
}

void ManualClock::setWall(WallTime wall) {
    // Only the wall reading jumps; later advances keep moving both together.
    std::lock_guard lock(mutex_);
    wallStart_ = wall - elapsed_;
}

}  // namespace quillon
