#include "reports/view_settings.h"

#include <algorithm>
#include <charconv>

#include "storage/settings_repo.h"

namespace km::reports {

std::optional<int64_t> parse_signed_decimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a '-' but not a '+'.
  std::string_view number = text.front() == '+' ? digits : text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

Result<ViewSettings> read_view_settings(sqlite::Connection& conn) {
  ViewSettings settings;
  auto start_of_day = storage::get_setting(conn, "start_of_day");
  if (!start_of_day) return fail(start_of_day.error());
  if (*start_of_day) settings.start_of_day = std::move(**start_of_day);

  auto min_duration = storage::get_setting(conn, "min_event_duration");
  if (!min_duration) return fail(min_duration.error());
  if (*min_duration) settings.min_event_duration = parse_signed_decimal(**min_duration).value_or(0);

  auto screenshots = storage::get_setting(conn, "screenshot_enabled");
  if (!screenshots) return fail(screenshots.error());
  settings.screenshot_enabled = *screenshots && **screenshots == "true";
  return settings;
}

}  // namespace km::reports
