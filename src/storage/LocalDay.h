#pragma once
// Calendar days in the user's current time zone (Gregorian calendar).
#include <cstdint>
#include <optional>
#include <string>

#include "base/Clock.h"

namespace quillon::localday {

// "yyyy-MM-dd" of the local day that holds `t`.
std::string text(WallTime t);

// The local day that holds `unixSeconds`, counted in days since 1970-01-01 of the calendar
// (not of elapsed time), so a day with a daylight-saving change still counts as one.
// Nothing for instants the C library cannot place in a calendar.
std::optional<std::int64_t> dayNumber(double unixSeconds);

// [start, end) in Unix seconds of the local day that holds `t`; its length is 23, 24 or 25
// hours on a daylight-saving change.
struct Range {
    double start = 0;
    double end = 0;
    bool contains(double unixSeconds) const { return unixSeconds >= start && unixSeconds < end; }
};
Range rangeOf(WallTime t);

}  // namespace quillon::localday
