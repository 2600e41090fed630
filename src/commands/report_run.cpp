#include "commands/report_run.h"

namespace km::commands {

Result<storage::DailyReport> run_report_generation(const app::App& app, const std::string& date,
                                                   reports::RunTrigger trigger) {
  auto db = app.try_state<app::Db>();
  auto gen = app.try_state<app::GenState>();
  auto model = app.try_state<reports::ReportModel>();
  if (!db || !gen || !model) {
    return fail_other("report generation needs the database, GenState and the report model");
  }
  return reports::run_report_generation({app, *db, std::move(gen), *model}, date, trigger);
}

}  // namespace km::commands
