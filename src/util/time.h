// Logical days, local wall-clock time across daylight-saving changes, and RFC 3339 texts.
//
// Local time is the process's time zone (TZ), with its daylight-saving rules; with TZ unset it
// is the system's zone, followed within seconds when the system changes it. All functions are
// pure functions of their arguments, the clock and the zone; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/app_error.h"
#include "util/civil_date.h"

namespace km::util {

// A local date with a time of day in seconds since midnight.
struct LocalDateTime {
  CivilDate date;
  int64_t seconds_of_day = 0;
};

// The local date and time of an instant; none when it is outside the representable range.
std::optional<LocalDateTime> local_from_secs(int64_t secs);

std::string logical_date_now(std::string_view start_of_day);
std::string logical_date_of_secs(int64_t secs, std::string_view start_of_day);

// The logical day [start, end) of a date text, in Unix seconds.
Result<std::pair<int64_t, int64_t>> logical_day_bounds(std::string_view date,
                                                       std::string_view start_of_day);

// The strict "HH:MM" reading of a start-of-day text.
Result<std::pair<uint32_t, uint32_t>> parse_time_of_day(std::string_view text);

// The instant of a local wall-clock time; a time in a skipped hour moves forward to the first
// minute that exists (at most 120 minutes later).
Result<int64_t> resolve_local_time(const CivilDate& date, uint32_t hour, uint32_t minute,
                                   std::string_view start_of_day);

// The instant of a local time: the earlier one when it occurs twice, none when it is skipped.
std::optional<int64_t> local_to_epoch(const CivilDate& date, int64_t seconds_of_day);

std::string prev_day(std::string_view date);

std::string now_rfc3339();
std::string rfc3339_from_secs(int64_t secs);
Result<int64_t> parse_rfc3339_secs(std::string_view text);

// The first n Unicode scalar values of a UTF-8 text.
std::string truncate_chars(std::string_view text, size_t n);

}  // namespace km::util
