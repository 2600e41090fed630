// Proleptic Gregorian calendar dates and their day numbers, independent of any time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace km::util {

struct CivilDate {
  int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  bool operator==(const CivilDate&) const = default;
  auto operator<=>(const CivilDate&) const = default;
};

// The years a date may have; the date readers, the day steps and the time conversions refuse
// (or replace) a date outside them.
inline constexpr int64_t kMinYear = -262143;
inline constexpr int64_t kMaxYear = 262142;

// Days since 1970-01-01 (negative before).
int64_t days_from_civil(const CivilDate& date);
CivilDate civil_from_days(int64_t days);

bool is_leap_year(int64_t year);
unsigned days_in_month(int64_t year, unsigned month);
bool is_valid_date(const CivilDate& date);
bool is_representable(const CivilDate& date);

// "%Y-%m-%d" as a strptime-style parse reads it: an optionally signed year, then one or two
// digits each for month and day, nothing left over.
std::optional<CivilDate> parse_date(std::string_view text);
// "%Y-%m-%d" with a four-digit zero-padded year (a sign before years outside 0..9999).
std::string format_date(const CivilDate& date);

// The neighbouring dates; none beyond the representable range.
std::optional<CivilDate> next_date(const CivilDate& date);
std::optional<CivilDate> previous_date(const CivilDate& date);

}  // namespace km::util
