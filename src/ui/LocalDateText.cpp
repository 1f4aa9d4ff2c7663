/*
 * Turns points in time into short local-time texts. Both formatters go through one checked
 * conversion, and each picks its own result for a date that cannot be converted: an empty string
 * or "--:--".
 */
#include "ui/LocalDateText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

namespace quillon::localdatetext {
namespace {

std::optional<std::tm> localTm(double unixSeconds) {
    // Far beyond any real date the calendar year no longer fits the C library.
    constexpr double kLimit = 3.0e15;
    // Tested before the cast, because converting NaN, an infinity or an out-of-range double to
    // time_t is undefined.
    if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > kLimit) return std::nullopt;
    // Rounds down, so half a second before the epoch is -1 and not 0.
    const std::time_t t = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm;
}

}  // namespace

std::string monthDayWeekday(WallTime t) {
    static constexpr std::array<const char*, 7> kWeekdays{"星期日", "星期一", "星期二", "星期三",
                                                          "星期四", "星期五", "星期六"};
    const auto tm = localTm(static_cast<double>(std::chrono::system_clock::to_time_t(t)));
    if (!tm) return {};
    // tm_mon counts from 0, so May is stored as 4 and written as 5.
    return std::to_string(tm->tm_mon + 1) + "月" + std::to_string(tm->tm_mday) + "日 · " +
           kWeekdays[static_cast<std::size_t>(tm->tm_wday) % kWeekdays.size()];
}

std::string hoursMinutes(Date d) {
    const auto tm = localTm(d.unixSeconds());
    if (!tm) return "--:--";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", tm->tm_hour, tm->tm_min);
    return buf;
}

}  // namespace quillon::localdatetext
