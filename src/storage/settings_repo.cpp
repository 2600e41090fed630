#include "storage/settings_repo.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "storage/settings_seed.h"
#include "util/time.h"

namespace km::storage {
namespace {

// The keys of the settings record; bookkeeping keys (last purge, sync hashes, dirty days) are
// written often and show nowhere.
constexpr std::array<std::string_view, 23> kShownKeys = {
    "recording_enabled",
    "autostart",
    "categories",
    "start_of_day",
    "min_event_duration",
    "llm_model",
    "collect_interval",
    "afk_timeout",
    "exclude_apps",
    "exclude_rules",
    "log_retention_enabled",
    "log_retention_days",
    "screenshot_enabled",
    "screenshot_interval",
    "screenshot_scope",
    "screenshot_retention_days",
    "report_config",
    "language",
    "web_capture_enabled",
    "web_capture_url_path",
    "stopwatch_hotkey",
    "onboarding_completed",
    "update_check_enabled",
};

std::atomic<uint64_t> shown_writes{0};

void count_write(std::string_view key) {
  if (std::ranges::find(kShownKeys, key) != kShownKeys.end()) ++shown_writes;
}

}  // namespace

uint64_t shown_setting_writes() { return shown_writes.load(); }
std::span<const std::string_view> shown_setting_keys() { return kShownKeys; }

Result<std::optional<std::string>> get_setting(sqlite::Connection& conn, std::string_view key) {
  auto stmt = conn.query("SELECT value FROM settings WHERE key = ?1", key);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>();
  return stmt->column_text(0);
}

Result<void> set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value) {
  count_write(key);
  return conn.run(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value);
}

Result<void> delete_setting(sqlite::Connection& conn, std::string_view key) {
  count_write(key);
  return conn.run("DELETE FROM settings WHERE key = ?1", key);
}

Result<std::unordered_map<std::string, std::string>> all_settings(sqlite::Connection& conn) {
  auto stmt = conn.query("SELECT key, value FROM settings");
  if (!stmt) return fail(stmt.error());
  std::unordered_map<std::string, std::string> values;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return values;
    values.insert_or_assign(stmt->column_text(0), stmt->column_text(1));
  }
}

Result<bool> setting_is_true(sqlite::Connection& conn, std::string_view key) {
  auto value = get_setting(conn, key);
  if (!value) return fail(value.error());
  return *value == "true";
}

Result<std::string> start_of_day_setting(sqlite::Connection& conn) {
  auto stored = get_setting(conn, "start_of_day");
  if (!stored) return fail(stored.error());
  return stored->value_or(std::string(kDefaultStartOfDay));
}

Result<std::pair<int64_t, int64_t>> stored_logical_day_bounds(sqlite::Connection& conn,
                                                              std::string_view date) {
  auto start_of_day = start_of_day_setting(conn);
  if (!start_of_day) return fail(start_of_day.error());
  return util::logical_day_bounds(date, *start_of_day);
}

}  // namespace km::storage
