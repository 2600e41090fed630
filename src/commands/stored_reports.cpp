#include "commands/stored_reports.h"

#include "util/atomic_file.h"
#include "util/user_path.h"

namespace km::commands {

Result<std::optional<storage::DailyReport>> get_report(app::Db& db, const std::string& date) {
  auto guard = db.lock();
  return storage::find_daily_report(guard.conn(), date);
}

Result<std::vector<std::string>> list_report_dates(app::Db& db) {
  auto guard = db.lock();
  return storage::list_report_dates_in_db(guard.conn());
}

Result<std::optional<storage::ReportGenerationError>> get_report_error(app::Db& db,
                                                                       const std::string& date) {
  auto guard = db.lock();
  return storage::get_generation_error(guard.conn(), date);
}

Result<std::string> export_report_md(app::Db& db, const std::string& date,
                                     const std::string& path) {
  if (auto checked = util::validate_user_path(path, {"md"}); !checked) {
    return fail(checked.error());
  }
  auto guard = db.lock();
  auto report = storage::find_daily_report(guard.conn(), date);
  if (!report) return fail(report.error());
  if (!*report) return fail(AppError{ErrorKind::NoActivity, {}});
  if (auto written = util::write_file_atomically(path, (*report)->markdown); !written) {
    return fail(written.error());
  }
  return path;
}

}  // namespace km::commands
