#include "ipc/report_commands.h"

#include "app/gen_state.h"
#include "commands/report_run.h"
#include "commands/schedule.h"
#include "commands/stored_reports.h"
#include "commands/suggestions.h"
#include "ipc/binding.h"
#include "ipc/db_input.h"
#include "llm/engine.h"
#include "model/report_config.h"
#include "reports/generation.h"
#include "reports/pipeline.h"
#include "reports/report_store.h"
#include "reports/system_prompt.h"

namespace km::ipc {
namespace {

using app::App;
using app::Db;

// generate_report and regenerate: the same run under two names; neither looks for a stored
// report first.
CommandSpec generation_command(std::string name) {
  return async_command(
      std::move(name),
      [](App& app, std::string date) -> Result<nlohmann::ordered_json> {
        auto report = commands::run_report_generation(app, date, reports::RunTrigger::Command);
        if (!report) return fail(std::move(report.error()));
        return reports::daily_report_json(*report);
      },
      app_input(), text_arg("date"));
}

}  // namespace

void add_report_commands(CommandTable& table) {
  table.add(sync_command(
      "preview_report_system_prompt",
      [](model::ReportConfig config, std::string language) {
        return reports::prompt_blocks_json(reports::preview_report_system_prompt(config, language));
      },
      record_arg("config", model::report_config_from_value), text_arg("language")));
  table.add(generation_command("generate_report"));
  table.add(generation_command("regenerate"));
  table.add(sync_command(
      "cancel_generation", [](app::GenState& gen) { reports::cancel_generation(gen); },
      state_input<app::GenState>("GenState")));
  table.add(reading_command(
      "get_report",
      [](Db& db, std::string date) -> Result<nlohmann::ordered_json> {
        auto report = commands::get_report(db, date);
        if (!report) return fail(std::move(report.error()));
        if (!*report) return nlohmann::ordered_json(nullptr);
        return reports::daily_report_json(**report);
      },
      db_state(), text_arg("date")));
  table.add(reading_command(
      "list_report_dates", [](Db& db) { return commands::list_report_dates(db); }, db_state()));
  table.add(reading_command(
      "get_report_error",
      [](Db& db, std::string date) -> Result<nlohmann::ordered_json> {
        auto error = commands::get_report_error(db, date);
        if (!error) return fail(std::move(error.error()));
        if (!*error) return nlohmann::ordered_json(nullptr);
        return reports::generation_error_json(**error);
      },
      db_state(), text_arg("date")));
  table.add(async_reading_command(
      "export_report_md",
      [](Db& db, std::string date, std::string path) {
        return commands::export_report_md(db, date, path);
      },
      db_state(), text_arg("date"), text_arg("path")));
  table.add(reading_command(
      "get_schedule", [](Db& db) { return commands::get_schedule(db); }, db_state()));
  table.add(sync_command(
      "set_schedule",
      [](Db& db, std::optional<std::string> time) { return commands::set_schedule(db, time); },
      db_state(), optional_text_arg("time")));
  table.add(async_command(
      "suggest_categories",
      [](Db& db, llm::LlmEngine& engine, std::string period, std::string date) -> Result<RawJson> {
        auto suggestions = commands::suggest_categories(
            db,
            [&engine](llm::GenerateRequest request) {
              return llm::llm_generate(engine, std::move(request));
            },
            period, date);
        if (!suggestions) return fail(std::move(suggestions.error()));
        return RawJson{reports::category_suggestions_json(*suggestions)};
      },
      db_state(), state_input<llm::LlmEngine>("LlmEngine"), text_arg("period"), text_arg("date")));
}

}  // namespace km::ipc
