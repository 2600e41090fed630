// The program's report run as the report commands and the daily scheduler start it: the
// pipeline handed the database, the generation state and the report model registered now, and
// the system clock.
#pragma once

#include <string>

#include "app/app.h"
#include "reports/pipeline.h"

namespace km::commands {

// Blocks its thread until the run ends. Other when one of the three is not registered.
Result<storage::DailyReport> run_report_generation(const app::App& app, const std::string& date,
                                                   reports::RunTrigger trigger);

}  // namespace km::commands
