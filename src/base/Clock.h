#pragma once
// Injectable time sources. Durations and boundaries use the monotonic clock in integer
// milliseconds; stored dates use the wall clock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace quillon {

using Millis = std::chrono::milliseconds;
using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic time; never goes backwards.
    virtual MonoTime now() const = 0;
    // Wall-clock time (UTC) for stamps and stored dates.
    virtual WallTime wallNow() const = 0;

    // Whole milliseconds of the monotonic clock since its epoch.
    std::int64_t nowMillis() const { return std::chrono::duration_cast<Millis>(now().time_since_epoch()).count(); }

    // The process-wide clock: the system clock unless a test installed another one.
    static Clock& shared();
    // Installs `clock` as the shared clock (nullptr restores the system clock). Tests only.
    static void setShared(Clock* clock);
};

class SystemClock final : public Clock {
public:
    MonoTime now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

// A clock that only moves when told to; wall time moves in step with monotonic time.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime wallStart = WallTime{std::chrono::seconds{1'800'000'000}});
    MonoTime now() const override;
    WallTime wallNow() const override;
    void advance(Millis delta);
    void setWall(WallTime wall);

private:
    mutable std::mutex mutex_;
    Millis elapsed_{0};
    WallTime wallStart_;
};

}  // namespace quillon
