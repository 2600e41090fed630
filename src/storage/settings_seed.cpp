#include "storage/settings_seed.h"

#include "storage/settings_repo.h"
#include "util/lang.h"

namespace km::storage {
namespace {

constexpr DefaultSetting kDefaults[] = {
    {"recording_enabled", "false"},
    {"autostart", "true"},
    {"start_of_day", kDefaultStartOfDay},
    {"min_event_duration", "0"},
    {"collect_interval", "5"},
    {"afk_timeout", "180"},
    {"exclude_apps", "[]"},
    {"exclude_rules", "[]"},
    {"llm_model", kDefaultLlmModel},
    {"schedule", "null"},
    {"log_retention_enabled", "false"},
    {"log_retention_days", "60"},
    {"screenshot_enabled", "false"},
    {"screenshot_interval", "60"},
    {"screenshot_scope", "active_window"},
    {"screenshot_retention_days", "14"},
    {"report_config", kDefaultReportConfig},
    {"web_capture_enabled", "true"},
    {"web_capture_url_path", "false"},
    {"stopwatch_hotkey", "Control+Shift+S"},
};

}  // namespace

std::span<const DefaultSetting> default_settings() { return kDefaults; }

Result<void> seed_default_settings(sqlite::Connection& conn) {
  // Read first: an insert that ignores an existing row still takes the file for writing, which
  // waits for the file's check at every open.
  auto stored = all_settings(conn);
  if (!stored) return fail(stored.error());
  for (const auto& row : kDefaults) {
    if (stored->contains(std::string(row.key))) continue;
    auto inserted =
        conn.run("INSERT OR IGNORE INTO settings (key, value) VALUES (?1, ?2)", row.key, row.value);
    if (!inserted) return inserted;
  }
  return {};
}

Result<void> seed_language(sqlite::Connection& conn) {
  auto language = get_setting(conn, "language");
  if (!language) return fail(language.error());
  if (*language) return {};
  auto seeded_before = setting_is_true(conn, "categories_seeded");
  if (!seeded_before) return fail(seeded_before.error());
  const util::Lang lang = *seeded_before ? util::Lang::Ja : util::detect_os_language();
  return set_setting(conn, "language", util::lang_code(lang));
}

}  // namespace km::storage
