// One report run: a logical date turned into a stored Markdown report written by the model.
// The report commands and the daily scheduler all run this routine.
//
// Runs on a worker thread. Takes the Db lock only around database work (never while the model
// is asked), GenState's only inside the slot operations; never both at once.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "app/db.h"
#include "app/gen_state.h"
#include "reports/report_model.h"
#include "storage/report_repo.h"
#include "util/clock.h"

namespace km::reports {

inline constexpr std::string_view kReportsLogTarget = "kestrowmark_lib::reports";
inline constexpr std::string_view kVisionLogTarget = "kestrowmark_lib::reports::vision";
inline constexpr std::string_view kTextReportPhase = "text_report";

struct PipelineContext {
  const app::App& app;
  app::Db& db;
  std::shared_ptr<app::GenState> gen;
  ReportModel& model;
  const util::Clock& clock = util::system_clock();
};

// The slot, settings, report data, the activity test, screenshot notes, report data again, the
// text request, the row and file, the date's failure row. Other for a date not written exactly
// as YYYY-MM-DD, before anything else; GenerationInProgress while another run holds the slot;
// NoActivity for a day without active time or timer sessions; Cancelled without a failure row
// when the run's token was cancelled or the program is ending. While a model call waits for the
// model to load, the progress says so ("load"), and then the step's progress again.
Result<storage::DailyReport> run_report_generation(const PipelineContext& context,
                                                   const std::string& date);

// Who started a run. Both run alike; the trigger only shows in the log.
enum class RunTrigger { Command, Schedule };

// The same, with the trigger in the log. Blocks its thread until the run ends.
Result<storage::DailyReport> run_report_generation(const PipelineContext& context,
                                                   const std::string& date, RunTrigger trigger);

}  // namespace km::reports
