#include "views/period.h"

#include <fmt/format.h>

#include <optional>

#include "util/civil_date.h"
#include "util/clock.h"
#include "util/time.h"

namespace km::views {

namespace {

constexpr int64_t kDefaultStartMinutes = 4 * 60;

AppError bad_date(std::string_view text) {
  return AppError::other(fmt::format("日付の形式が不正です: {}", text));
}

// An unsigned decimal piece with an optional leading '+'.
std::optional<uint64_t> read_unsigned(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.size() > 18) return std::nullopt;
  uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

int64_t start_threshold_minutes(std::string_view start_of_day) {
  const size_t colon = start_of_day.find(':');
  if (colon == std::string_view::npos) return kDefaultStartMinutes;
  std::string_view minute_part = start_of_day.substr(colon + 1);
  minute_part = minute_part.substr(0, minute_part.find(':'));
  const auto hour = read_unsigned(start_of_day.substr(0, colon));
  const auto minute = read_unsigned(minute_part);
  if (!hour || !minute || *hour >= 24 || *minute >= 60) return kDefaultStartMinutes;
  return static_cast<int64_t>(*hour * 60 + *minute);
}

}  // namespace

bool is_known_period(std::string_view period) {
  return period == "day" || period == "week" || period == "month";
}

AppError unknown_period_error(std::string_view period) {
  return AppError::other(fmt::format("period が不正です: {}", period));
}

Result<std::vector<std::string>> period_days(std::string_view period, std::string_view date,
                                             std::string_view today) {
  const auto day = util::parse_date(date);
  if (!day) return fail(bad_date(date));
  const auto today_date = util::parse_date(today);
  if (!today_date) return fail(bad_date(today));

  const int64_t day_number = util::days_from_civil(*day);
  int64_t first = 0;
  int64_t last = 0;
  if (period == "day") {
    first = last = day_number;
  } else if (period == "week") {
    // 1970-01-01 was a Thursday: (n + 3) mod 7 counts days since Monday.
    const int64_t since_monday = ((day_number + 3) % 7 + 7) % 7;
    first = day_number - since_monday;
    last = first + 6;
  } else if (period == "month") {
    first = util::days_from_civil({day->year, day->month, 1});
    last = first + util::days_in_month(day->year, day->month) - 1;
  } else {
    return fail(unknown_period_error(period));
  }
  // A period that reaches past the ends of the calendar has no meaning; refuse it as a date
  // that does not read.
  if (!util::is_representable(util::civil_from_days(first)) ||
      !util::is_representable(util::civil_from_days(last))) {
    return fail(bad_date(date));
  }

  const int64_t today_number = util::days_from_civil(*today_date);
  std::vector<std::string> days;
  for (int64_t n = first; n <= last && n <= today_number; ++n) {
    days.push_back(util::format_date(util::civil_from_days(n)));
  }
  return days;
}

std::string logical_today_at(int64_t now_secs, std::string_view start_of_day) {
  auto local = util::local_from_secs(now_secs);
  if (!local) local = util::local_from_secs(0);
  const int64_t minute_of_day = local->seconds_of_day / 60;
  if (minute_of_day < start_threshold_minutes(start_of_day)) {
    if (auto previous = util::previous_date(local->date)) return util::format_date(*previous);
  }
  return util::format_date(local->date);
}

std::string logical_today(std::string_view start_of_day) {
  return logical_today_at(now_unix_secs(), start_of_day);
}

int64_t now_unix_secs() {
  const int64_t secs = util::system_clock().now_secs();
  return secs < 0 ? 0 : secs;
}

}  // namespace km::views
