#pragma once
// Dates as the main window's pages write them, in the user's current time zone.
#include <string>

#include "base/Clock.h"
#include "base/Date.h"

namespace quillon::localdatetext {

// "5月3日 · 星期六": month, day and the full Chinese weekday of the local day holding `t`.
std::string monthDayWeekday(WallTime t);
// "09:05": hours (24-hour clock) and minutes of `d` in local time; "--:--" when the date
// cannot be placed in the calendar (a corrupt stored value).
std::string hoursMinutes(Date d);

}  // namespace quillon::localdatetext
