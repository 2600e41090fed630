#include "util/time.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "util/clock.h"
#include "util/floor_div.h"
#include "util/local_zone.h"
#include "util/log.h"
#include "util/logical_date.h"

namespace km::util {
namespace {

constexpr int64_t kSecsPerDay = 86'400;

// How often a conversion may look at the zone file: a change of zone shows within seconds, and
// the thousands of conversions of one day view cost one clock read each.
constexpr auto kZoneLookInterval = std::chrono::seconds(3);

// The C library's zone, read again when the system's zone file changes. localtime_r does not
// read it again by itself, and tzset may not run beside a conversion in every C library, so
// both take one lock (glibc takes its own around both as well).
struct LocalZone {
  ZoneFileWatch watch{"/etc/localtime", kZoneLookInterval};
  Mutex mutex;
};

LocalZone& local_zone() {
  static LocalZone* zone = new LocalZone();  // never destroyed: conversions run until the end
  return *zone;
}

std::optional<std::tm> local_tm(int64_t secs) {
  if (secs < std::numeric_limits<time_t>::min() || secs > std::numeric_limits<time_t>::max()) {
    return std::nullopt;
  }
  const time_t t = static_cast<time_t>(secs);
  std::tm tm{};
  LocalZone& zone = local_zone();
  // A zone set through TZ is the process's own choice and does not follow the system's.
  const bool follows_system = std::getenv("TZ") == nullptr;
  const bool moved = follows_system && zone.watch.changed(std::chrono::steady_clock::now());
  MutexLock lock(zone.mutex);
  if (moved) tzset();
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return tm;
}

LocalDateTime from_tm(const std::tm& tm) {
  return {{int64_t{tm.tm_year} + 1900, static_cast<unsigned>(tm.tm_mon + 1),
           static_cast<unsigned>(tm.tm_mday)},
          int64_t{tm.tm_hour} * 3600 + tm.tm_min * 60 + tm.tm_sec};
}

// Seconds of a wall-clock reading as if it were UTC: a total order of local times.
int64_t naive_secs(const CivilDate& date, int64_t seconds_of_day) {
  return days_from_civil(date) * kSecsPerDay + seconds_of_day;
}

std::string date_time_text(int64_t secs) {
  const int64_t days = floor_div(secs, kSecsPerDay);
  const int64_t rest = secs - days * kSecsPerDay;
  return fmt::format("{}T{:02}:{:02}:{:02}Z", format_date(civil_from_days(days)), rest / 3600,
                     rest % 3600 / 60, rest % 60);
}

}  // namespace

std::optional<LocalDateTime> local_from_secs(int64_t secs) {
  auto tm = local_tm(secs);
  if (!tm) return std::nullopt;
  auto local = from_tm(*tm);
  if (!is_representable(local.date)) return std::nullopt;
  return local;
}

std::string logical_date_now(std::string_view start_of_day) {
  return logical_date_of_secs(system_clock().now_secs(), start_of_day);
}

std::string logical_date_of_secs(int64_t secs, std::string_view start_of_day) {
  auto local = local_from_secs(secs);
  const auto by_wall_time = [&] {
    return util::logical_date(local->date, local->seconds_of_day, start_of_day);
  };
  if (!local) {
    local = local_from_secs(system_clock().now_secs());
    return by_wall_time();
  }
  // Instants, not wall times, decide, so that the day is the one whose logical_day_bounds hold
  // the instant: in a repeated hour the same wall time is two instants.
  auto time = parse_time_of_day(start_of_day);
  if (!time) return by_wall_time();
  auto start = resolve_local_time(local->date, time->first, time->second, start_of_day);
  if (!start) return by_wall_time();
  if (secs < *start) {
    if (auto previous = previous_date(local->date)) return format_date(*previous);
  } else if (auto next = next_date(local->date)) {
    // A change back across midnight can start the next date's day before this wall time.
    auto next_start = resolve_local_time(*next, time->first, time->second, start_of_day);
    if (next_start && *next_start <= secs) return format_date(*next);
  }
  return format_date(local->date);
}

Result<std::pair<int64_t, int64_t>> logical_day_bounds(std::string_view date,
                                                       std::string_view start_of_day) {
  auto day = parse_date(date);
  if (!day) return fail_other(fmt::format("日付の形式が不正です: {}", date));
  auto time = parse_time_of_day(start_of_day);
  if (!time) return fail(time.error());
  auto start = resolve_local_time(*day, time->first, time->second, start_of_day);
  if (!start) return fail(start.error());
  auto next = next_date(*day);
  if (!next) return fail_other(fmt::format("日付が範囲外です: {}", date));
  auto end = resolve_local_time(*next, time->first, time->second, start_of_day);
  if (!end) return fail(end.error());
  return std::pair{*start, *end};
}

Result<std::pair<uint32_t, uint32_t>> parse_time_of_day(std::string_view text) {
  auto refuse = [&] { return fail_other(fmt::format("時刻の形式が不正です: {}", text)); };
  auto read = [](std::string_view piece) -> std::optional<uint32_t> {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
  };
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return refuse();
  const size_t second_colon = text.find(':', colon + 1);
  auto hours = read(text.substr(0, colon));
  auto minutes = read(text.substr(colon + 1, second_colon == std::string_view::npos
                                                 ? std::string_view::npos
                                                 : second_colon - colon - 1));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return refuse();
  return std::pair{*hours, *minutes};
}

Result<int64_t> resolve_local_time(const CivilDate& date, uint32_t hour, uint32_t minute,
                                   std::string_view start_of_day) {
  if (hour >= 24 || minute >= 60) {
    return fail_other(fmt::format("時刻が不正です: {}", start_of_day));
  }
  int64_t wall = naive_secs(date, int64_t{hour} * 3600 + int64_t{minute} * 60);
  for (int attempt = 0; attempt < 121; ++attempt) {
    const int64_t days = floor_div(wall, kSecsPerDay);
    const CivilDate day = civil_from_days(days);
    if (!is_representable(day)) break;
    if (auto instant = local_to_epoch(day, wall - days * kSecsPerDay)) return *instant;
    wall += 60;
  }
  return fail_other("ローカル時刻の解決に失敗しました");
}

std::optional<int64_t> local_to_epoch(const CivilDate& date, int64_t seconds_of_day) {
  const int64_t wall = naive_secs(date, seconds_of_day);
  // The offsets in force around that time; one of them, applied backwards, gives the instant.
  std::vector<int64_t> offsets;
  for (int64_t probe : {wall - kSecsPerDay, wall, wall + kSecsPerDay}) {
    if (auto tm = local_tm(probe)) offsets.push_back(tm->tm_gmtoff);
  }
  std::optional<int64_t> earliest;
  for (int64_t offset : offsets) {
    const int64_t candidate = wall - offset;
    auto tm = local_tm(candidate);
    if (!tm) continue;
    const auto local = from_tm(*tm);
    if (naive_secs(local.date, local.seconds_of_day) != wall) continue;
    if (!earliest || candidate < *earliest) earliest = candidate;
  }
  return earliest;
}

std::string prev_day(std::string_view date) {
  auto day = parse_date(date);
  if (!day) return std::string(date);
  auto previous = previous_date(*day);
  if (!previous) return std::string(date);
  return format_date(*previous);
}

std::string now_rfc3339() { return rfc3339_from_secs(system_clock().now_secs()); }

std::string rfc3339_from_secs(int64_t secs) {
  const CivilDate date = civil_from_days(floor_div(secs, kSecsPerDay));
  if (!is_representable(date)) {
    log::warn("km::util::time",
              fmt::format("rfc3339_from_secs: 範囲外の秒数 {} を 1970-01-01T00:00:00Z "
                          "にフォールバックしました",
                          secs));
    return "1970-01-01T00:00:00Z";
  }
  return date_time_text(secs);
}

Result<int64_t> parse_rfc3339_secs(std::string_view text) {
  size_t pos = 0;
  auto premature = [] { return fail_other("premature end of input"); };
  auto invalid = [] { return fail_other("input contains invalid characters"); };
  // Exactly n digits.
  auto digits = [&](size_t n) -> std::optional<int64_t> {
    int64_t value = 0;
    for (size_t i = 0; i < n; ++i, ++pos) {
      if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
      value = value * 10 + (text[pos] - '0');
    }
    return value;
  };
  auto expect = [&](std::string_view allowed) {
    if (pos >= text.size() || allowed.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
  };
  auto short_or_bad = [&]() -> std::unexpected<AppError> {
    return pos >= text.size() ? premature() : invalid();
  };

  auto year = digits(4);
  if (!year || !expect("-")) return short_or_bad();
  auto month = digits(2);
  if (!month || !expect("-")) return short_or_bad();
  auto day = digits(2);
  if (!day || !expect("Tt ")) return short_or_bad();
  auto hour = digits(2);
  if (!hour || !expect(":")) return short_or_bad();
  auto minute = digits(2);
  if (!minute || !expect(":")) return short_or_bad();
  auto second = digits(2);
  if (!second) return short_or_bad();
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) return short_or_bad();
  }
  int64_t offset = 0;
  if (expect("Zz")) {
    offset = 0;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int64_t sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    auto off_hours = digits(2);
    if (!off_hours || !expect(":")) return short_or_bad();
    auto off_minutes = digits(2);
    if (!off_minutes) return short_or_bad();
    if (*off_hours > 23 || *off_minutes > 59) return fail_other("input is out of range");
    offset = sign * (*off_hours * 3600 + *off_minutes * 60);
  } else {
    return short_or_bad();
  }
  if (pos != text.size()) return fail_other("trailing input");
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return fail_other("input is out of range");
  }
  const CivilDate date{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
  if (!is_valid_date(date)) return fail_other("no possible date and time matching input");
  return naive_secs(date, *hour * 3600 + *minute * 60 + *second) - offset;
}

std::string truncate_chars(std::string_view text, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Every byte that does not continue a sequence starts a new character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

}  // namespace km::util
