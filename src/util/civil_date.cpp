#include "util/civil_date.h"

#include <fmt/format.h>

#include <charconv>

namespace km::util {

// Howard Hinnant's algorithms for the proleptic Gregorian calendar.
int64_t days_from_civil(const CivilDate& date) {
  const int64_t y = static_cast<int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t m = date.month;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool is_leap_year(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

unsigned days_in_month(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

bool is_valid_date(const CivilDate& date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

bool is_representable(const CivilDate& date) {
  return date.year >= kMinYear && date.year <= kMaxYear && is_valid_date(date);
}

namespace {

// Reads up to max_digits ASCII digits at pos; none when there is no digit.
std::optional<int64_t> read_digits(std::string_view text, size_t& pos, size_t max_digits) {
  size_t start = pos;
  int64_t value = 0;
  while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CivilDate> parse_date(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  auto year = read_digits(text, pos, 9);
  if (!year || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  auto month = read_digits(text, pos, 2);
  if (!month || pos >= text.size() || text[pos] != '-') return std::nullopt;
  ++pos;
  auto day = read_digits(text, pos, 2);
  if (!day || pos != text.size()) return std::nullopt;
  CivilDate date{negative ? -*year : *year, static_cast<unsigned>(*month),
                 static_cast<unsigned>(*day)};
  if (!is_representable(date)) return std::nullopt;
  return date;
}

std::string format_date(const CivilDate& date) {
  if (date.year >= 0 && date.year <= 9999) {
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
  }
  return fmt::format("{:+05}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<CivilDate> next_date(const CivilDate& date) {
  CivilDate next = civil_from_days(days_from_civil(date) + 1);
  if (!is_representable(next)) return std::nullopt;
  return next;
}

std::optional<CivilDate> previous_date(const CivilDate& date) {
  CivilDate prev = civil_from_days(days_from_civil(date) - 1);
  if (!is_representable(prev)) return std::nullopt;
  return prev;
}

}  // namespace km::util
