// The six settings one report run reads once at its start. Later settings changes do not reach
// a run that has begun.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/db.h"
#include "model/report_config.h"
#include "model/settings.h"
#include "storage/settings_seed.h"
#include "storage/sqlite.h"
#include "views/view_settings.h"

namespace km::reports {

inline constexpr std::string_view kDefaultReportModel = storage::kDefaultLlmModel;

// "ja": the language of a run whose settings name none.
std::string_view default_language();

struct ReportRunSettings {
  std::string llm_model = std::string(kDefaultReportModel);
  std::string start_of_day{storage::kDefaultStartOfDay};
  int64_t min_event_duration = 0;
  bool screenshot_enabled = false;
  // The stored configuration as it is (the settings save normalised it); the default one when
  // the key is missing or unreadable.
  model::ReportConfig report_config = model::default_report_config();
  // A language code, mapped by its users with lang_from_code.
  std::string language = std::string(default_language());

  views::ViewSettings view_settings() const {
    return {start_of_day, min_event_duration, screenshot_enabled};
  }
  bool operator==(const ReportRunSettings&) const = default;
};

ReportRunSettings report_run_settings_of(const model::Settings& settings);

// Fails only when the settings table cannot be read. The caller holds the Db lock.
Result<ReportRunSettings> read_report_settings(sqlite::Connection& conn);

// The same under one hold of the Db lock.
Result<ReportRunSettings> load_report_settings(app::Db& db);

}  // namespace km::reports
