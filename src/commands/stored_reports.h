// Command bodies of the stored reports. Each takes the Db lock once for its repository work.
// Synchronous.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/db.h"
#include "storage/report_repo.h"

namespace km::commands {

Result<std::optional<storage::DailyReport>> get_report(app::Db& db, const std::string& date);
Result<std::vector<std::string>> list_report_dates(app::Db& db);
Result<std::optional<storage::ReportGenerationError>> get_report_error(app::Db& db,
                                                                       const std::string& date);

// Writes the stored report of the date to an absolute ".md" path chosen by the user, through a
// temporary file beside it and a rename, so a failed export leaves the previous file as it was.
// Returns the path as given. NoActivity when the date has no report.
Result<std::string> export_report_md(app::Db& db, const std::string& date, const std::string& path);

}  // namespace km::commands
