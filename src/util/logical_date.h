// The logical-date rule every day count of the program follows: a logical day begins at the
// `start_of_day` local time and lasts until that time on the next date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/civil_date.h"

namespace km::util {

// The boundary in minutes read from a start-of-day text: pieces split at ':' that read as
// signed decimal numbers, hours * 60 + minutes; unreadable pieces are dropped, 0 with none.
int64_t start_of_day_minutes(std::string_view start_of_day);

// The logical date ("%Y-%m-%d") of a local date and time of day (seconds since midnight): the
// date itself, or the day before when the time in whole minutes is below the boundary.
// Never fails: no text is refused.
std::string logical_date(const util::CivilDate& date, int64_t seconds_of_day,
                         std::string_view start_of_day);

}  // namespace km::util
