#include "storage/LocalDay.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace quillon::localday {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool localTm(std::time_t t, std::tm& out) {
    return localtime_r(&t, &out) != nullptr;
}

std::time_t toTimeT(WallTime t) {
    return std::chrono::system_clock::to_time_t(t);
}

// Local midnight of the given calendar date; tm_isdst = -1 lets the C library decide
// whether summer time is in force then.
double midnight(int year, int month0, int mday) {
    std::tm tm{};
    tm.tm_year = year;
    tm.tm_mon = month0;
    tm.tm_mday = mday;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

}  // namespace

std::string text(WallTime t) {
    std::tm tm{};
    if (!localTm(toTimeT(t), tm)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::optional<std::int64_t> dayNumber(double unixSeconds) {
    // Beyond about a hundred million years the calendar year no longer fits the C library.
    constexpr double kLimit = 3.0e15;
    if (!std::isfinite(unixSeconds) || unixSeconds > kLimit || unixSeconds < -kLimit) return std::nullopt;
    std::tm tm{};
    if (!localTm(static_cast<std::time_t>(std::floor(unixSeconds)), tm)) return std::nullopt;
    return daysFromCivil(static_cast<std::int64_t>(tm.tm_year) + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                         static_cast<unsigned>(tm.tm_mday));
}

Range rangeOf(WallTime t) {
    std::tm tm{};
    const std::time_t tt = toTimeT(t);
    if (!localTm(tt, tm)) return Range{static_cast<double>(tt), static_cast<double>(tt)};
    return Range{midnight(tm.tm_year, tm.tm_mon, tm.tm_mday), midnight(tm.tm_year, tm.tm_mon, tm.tm_mday + 1)};
}

}  // namespace quillon::localday
