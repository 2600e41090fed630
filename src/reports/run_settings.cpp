#include "reports/run_settings.h"

namespace km::reports {

std::string_view default_language() { return "ja"; }

ReportRunSettings report_run_settings_of(const model::Settings& settings) {
  ReportRunSettings run;
  run.llm_model = settings.llm_model;
  run.start_of_day = settings.start_of_day;
  run.min_event_duration = settings.min_event_duration;
  run.screenshot_enabled = settings.screenshot_enabled;
  // The stored configuration as it is; an unreadable one is the default (the settings screen
  // rewrites it).
  run.report_config = settings.report_config;
  run.language = settings.language;
  return run;
}

Result<ReportRunSettings> read_report_settings(sqlite::Connection& conn) {
  return model::derived_settings<ReportRunSettings>(conn, "report_run_settings",
                                                    report_run_settings_of);
}

Result<ReportRunSettings> load_report_settings(app::Db& db) {
  auto guard = db.lock();
  return read_report_settings(guard.conn());
}

}  // namespace km::reports
