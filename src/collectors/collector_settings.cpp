#include "collectors/collector_settings.h"

#include <charconv>

#include "storage/settings_repo.h"

namespace km::collectors {
namespace {

std::optional<std::string> read(sqlite::Connection& conn, std::string_view key) {
  auto value = storage::get_setting(conn, key);
  return value ? *value : std::nullopt;
}

template <class T>
std::optional<T> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint32_t> parse_unsigned_setting(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_digits<uint32_t>(text);
}

std::optional<int64_t> parse_signed_setting(std::string_view text) {
  bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  // Read as unsigned so that the most negative value still fits.
  auto magnitude = parse_digits<uint64_t>(text);
  if (!magnitude) return std::nullopt;
  if (negative) {
    if (*magnitude > uint64_t{1} << 63) return std::nullopt;
    return static_cast<int64_t>(0 - *magnitude);
  }
  if (*magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(*magnitude);
}

CollectorSettings collector_settings(sqlite::Connection& conn) {
  CollectorSettings s;
  if (auto text = read(conn, "collect_interval")) {
    if (auto value = parse_unsigned_setting(*text); value && *value > 0)
      s.collect_interval = *value;
  }
  if (auto text = read(conn, "afk_timeout")) {
    if (auto value = parse_unsigned_setting(*text)) s.afk_timeout = *value;
  }
  if (auto text = read(conn, "exclude_rules")) {
    if (auto rules = model::parse_exclude_rules(*text)) s.exclude_rules = std::move(*rules);
  }
  s.screenshot_enabled = read(conn, "screenshot_enabled") == "true";
  if (auto text = read(conn, "screenshot_interval")) {
    if (auto value = parse_signed_setting(*text))
      s.screenshot_interval = std::max<int64_t>(*value, 5);
  }
  if (auto text = read(conn, "screenshot_scope")) s.screenshot_scope = *text;
  if (auto text = read(conn, "start_of_day")) s.start_of_day = *text;
  if (auto text = read(conn, "web_capture_enabled")) s.web_capture_enabled = *text == "true";
  s.web_capture_url_path = read(conn, "web_capture_url_path") == "true";
  return s;
}

Result<bool> read_recording_enabled(sqlite::Connection& conn) {
  auto value = storage::get_setting(conn, "recording_enabled");
  if (!value) return fail(value.error());
  return *value == "true";
}

}  // namespace km::collectors
