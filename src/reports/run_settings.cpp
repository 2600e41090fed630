#include "reports/run_settings.h"

#include "storage/settings_repo.h"

namespace km::reports {

std::string_view default_language() { return "ja"; }

Result<ReportRunSettings> read_report_settings(sqlite::Connection& conn) {
  ReportRunSettings settings;
  const char* const keys[] = {"llm_model",          "start_of_day",  "min_event_duration",
                              "screenshot_enabled", "report_config", "language"};
  std::optional<std::string> values[std::size(keys)];
  for (size_t i = 0; i < std::size(keys); ++i) {
    auto value = storage::get_setting(conn, keys[i]);
    if (!value) return fail(value.error());
    values[i] = std::move(*value);
  }
  if (values[0]) settings.llm_model = std::move(*values[0]);
  if (values[1]) settings.start_of_day = std::move(*values[1]);
  if (values[2]) settings.min_event_duration = parse_signed_decimal(*values[2]).value_or(0);
  settings.screenshot_enabled = values[3] == "true";
  if (values[4]) {
    // An unreadable configuration falls back silently: the settings screen rewrites it.
    if (auto config = model::parse_report_config(*values[4])) {
      settings.report_config = std::move(*config);
    }
  }
  if (values[5]) settings.language = std::move(*values[5]);
  return settings;
}

Result<ReportRunSettings> load_report_settings(app::Db& db) {
  auto guard = db.lock();
  return read_report_settings(guard.conn());
}

}  // namespace km::reports
