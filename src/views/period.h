// Periods of logical dates: a day, a Monday-to-Sunday week or a calendar month, cut at the
// logical today. Pure functions of their arguments (logical_today also of the clock and the
// local time zone); callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/app_error.h"

namespace km::views {

// True for exactly "day", "week" and "month".
bool is_known_period(std::string_view period);

// The error every command gives for another period text.
AppError unknown_period_error(std::string_view period);

// The logical dates ("%Y-%m-%d", ascending) of the period that contains date, without the dates
// after today. A period wholly after today gives an empty list.
Result<std::vector<std::string>> period_days(std::string_view period, std::string_view date,
                                             std::string_view today);

// Today's logical date at the given instant. A start of day that does not read as hours below
// 24 and minutes below 60 counts as 04:00; seconds are not looked at. Never fails.
std::string logical_today_at(int64_t now_secs, std::string_view start_of_day);

// The same for the system clock.
std::string logical_today(std::string_view start_of_day);

// Whole Unix seconds of the system clock, 0 when it reads earlier than 1970.
int64_t now_unix_secs();

}  // namespace km::views
