#include "ipc/command_table.h"

#include "app/app_info.h"
#include "app/app_state.h"
#include "app/database_check.h"
#include "commands/activity.h"
#include "commands/control_context.h"
#include "commands/hotkey.h"
#include "commands/settings_commands.h"
#include "commands/timer.h"
#include "control/log_retention.h"
#include "control/recording.h"
#include "ipc/activity_commands.h"
#include "ipc/db_input.h"
#include "ipc/model_commands.h"
#include "ipc/report_commands.h"
#include "ipc/sync_commands.h"
#include "ipc/update_commands.h"
#include "model/settings_json.h"
#include "platform/tray.h"

namespace km::ipc {
namespace {

using app::App;
using app::Db;

void add_storage_commands(CommandTable& table) {
  table.add(reading_command(
      "get_settings",
      [](app::Db& db) -> Result<RawJson> {
        auto text = commands::get_settings_json(db);
        if (!text) return fail(std::move(text.error()));
        return RawJson{**text};
      },
      db_state()));
  table.add(sync_command(
      "update_settings",
      [](app::App& app, app::Db& db, model::SettingsPatch patch) -> Result<nlohmann::ordered_json> {
        auto settings = commands::update_settings(app, db, patch);
        if (!settings) return fail(std::move(settings.error()));
        return model::settings_to_value(*settings);
      },
      app_input(), db_state(), record_arg("patch", model::settings_patch_from_value)));
  table.add(sync_command(
      "get_data_path", [](app::App& app) { return commands::get_data_path(app); }, app_input()));
  table.add(sync_command(
      "delete_logs",
      // The Db input refuses the call by name while no database is registered.
      [](app::App& app, app::Db&, std::optional<int64_t> from, std::optional<int64_t> to,
         std::optional<bool> all) {
        return control::delete_logs(commands::control_context(app), from, to, all);
      },
      app_input(), db_state(), optional_integer_arg("from"), optional_integer_arg("to"),
      optional_bool_arg("all")));
  table.add(reading_command(
      "preview_log_retention",
      [](app::App& app, app::Db&, int64_t days) -> Result<nlohmann::ordered_json> {
        auto preview = control::preview_log_retention(commands::control_context(app), days);
        if (!preview) return fail(std::move(preview.error()));
        return nlohmann::ordered_json{{"cutoff_date", preview->cutoff_date},
                                      {"has_older", preview->has_older}};
      },
      app_input(), db_state(), integer_arg("days")));
}

void add_shell_commands(CommandTable& table) {
  table.add(sync_command("get_app_info", app::get_app_info));
  table.add(sync_command("get_external_links", app::get_external_links));
  // Whether the database file's check runs and a write waits for it, answered at once.
  table.add(sync_command(
      "get_database_check",
      [](app::DatabaseCheck& check) -> nlohmann::ordered_json {
        return app::database_check_json(check.state());
      },
      state_input<app::DatabaseCheck>("DatabaseCheck")));
  table.add(sync_command(
      "set_hotkey_capturing",
      [](app::App& app, app::Db& db, bool capturing) {
        return commands::set_hotkey_capturing(app, db, capturing);
      },
      app_input(), db_state(), bool_arg("capturing")));
}

void add_timer_commands(CommandTable& table) {
  table.add(sync_command(
      "start_timer",
      [](app::Db& db, app::App& app, std::string tag, std::optional<std::string> note) {
        return commands::start_timer(db, app, tag, note);
      },
      db_state(), app_input(), text_arg("tag"), optional_text_arg("note")));
  table.add(sync_command(
      "stop_timer", [](app::Db& db, app::App& app) { return commands::stop_timer(db, app); },
      db_state(), app_input()));
  table.add(sync_command(
      "toggle_timer",
      [](app::Db& db, app::App& app) -> Result<nlohmann::ordered_json> {
        auto timer = commands::toggle_timer(db, app);
        if (!timer) return fail(std::move(timer.error()));
        return control::running_timer_json(*timer);
      },
      db_state(), app_input()));
  table.add(reading_command(
      "get_running_timer",
      [](app::Db& db) -> Result<nlohmann::ordered_json> {
        auto timer = commands::get_running_timer(db);
        if (!timer) return fail(std::move(timer.error()));
        return control::running_timer_json(*timer);
      },
      db_state()));
  table.add(reading_command(
      "list_timer_sessions",
      [](app::Db& db, std::string date) -> Result<nlohmann::ordered_json> {
        auto sessions = commands::list_timer_sessions(db, date);
        if (!sessions) return fail(std::move(sessions.error()));
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& session : *sessions) list.push_back(commands::timer_session_json(session));
        return list;
      },
      db_state(), text_arg("date")));
  table.add(sync_command(
      "update_timer_session",
      [](app::Db& db, app::App& app, int64_t id, std::optional<int64_t> start,
         std::optional<int64_t> end, std::optional<std::string> tag,
         std::optional<std::string> note) {
        return commands::update_timer_session(
            db, app, id, storage::TimerSessionChange{start, end, std::move(tag), std::move(note)});
      },
      db_state(), app_input(), integer_arg("id"), optional_integer_arg("start"),
      optional_integer_arg("end"), optional_text_arg("tag"), optional_text_arg("note")));
  table.add(sync_command(
      "delete_timer_session",
      [](app::Db& db, app::App& app, int64_t id) {
        return commands::delete_timer_session(db, app, id);
      },
      db_state(), app_input(), integer_arg("id")));
  table.add(reading_command(
      "get_tag_suggestions", [](app::Db& db) { return commands::get_tag_suggestions(db); },
      db_state()));
}

void add_recording_commands(CommandTable& table) {
  // The switch stores its setting; the flag it answers follows the switches sent before it.
  table.add(database_command(
      "set_recording",
      [](app::App& app, bool enabled) {
        return control::set_recording_state(commands::control_context(app), enabled);
      },
      app_input(), bool_arg("enabled")));
  table.add(database_reading_command(
      "get_recording_state",
      [](app::AppState& recording) -> Result<bool> {
        MutexLock lock(recording.mutex);
        return recording.recording;
      },
      state_input<app::AppState>("AppState")));
  // Why recording fails: {"reason": the fault's id}, or null while it does not.
  table.add(sync_command(
      "get_recording_fault",
      [](app::AppState& recording) -> Result<nlohmann::ordered_json> {
        MutexLock lock(recording.mutex);
        if (!recording.fault) return nlohmann::ordered_json(nullptr);
        return nlohmann::ordered_json{{"reason", platform::recording_fault_id(*recording.fault)}};
      },
      state_input<app::AppState>("AppState")));
}

void add_day_view_commands(CommandTable& table) {
  table.add(reading_command(
      "get_timeline",
      [](app::Db& db, std::string date) { return commands::get_timeline(db, date); }, db_state(),
      text_arg("date")));
  table.add(reading_command(
      "get_dashboard",
      [](app::Db& db, std::string date) { return commands::get_dashboard(db, date); }, db_state(),
      text_arg("date")));
}

}  // namespace

CommandTable build_command_table() {
  CommandTable table;
  add_storage_commands(table);
  add_shell_commands(table);
  add_timer_commands(table);
  add_recording_commands(table);
  add_day_view_commands(table);
  add_activity_commands(table);
  add_update_commands(table);
  add_model_commands(table);
  add_sync_commands(table);
  add_report_commands(table);
  return table;
}

}  // namespace km::ipc
