#pragma once
// The stored date form: seconds since 2001-01-01 00:00:00 UTC.
#include <compare>
#include <string>

#include "base/Clock.h"

namespace quillon {

// Seconds since 2001-01-01 00:00:00 UTC (Unix 978307200), the stored date form.
struct Date {
    static constexpr double kUnixOffset = 978307200.0;
    double sinceReference = 0.0;

    static Date fromUnixSeconds(double unixSeconds) { return Date{unixSeconds - kUnixOffset}; }
    static Date fromWall(WallTime t);
    static Date now();  // from Clock::shared()
    double unixSeconds() const { return sinceReference + kUnixOffset; }
    WallTime toWall() const;
    Date adding(double seconds) const { return Date{sinceReference + seconds}; }

    auto operator<=>(const Date&) const = default;
};

// ISO 8601 UTC with whole seconds, e.g. "2026-12-13T22:44:47Z".
std::string iso8601(WallTime t);

}  // namespace quillon
