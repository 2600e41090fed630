#include "ipc/sync_commands.h"

#include "ipc/db_input.h"
#include "sync/data_export.h"
#include "sync/pass.h"
#include "sync/refusal.h"
#include "sync/rename.h"
#include "sync/sync_settings.h"
#include "sync/take_back.h"
#include "util/time.h"

namespace km::ipc {
namespace {

using nlohmann::ordered_json;

Result<ordered_json> view_json(Result<sync::SyncSettingsView> view) {
  if (!view) return fail(view.error());
  return ordered_json(*view);
}

}  // namespace

void add_sync_commands(CommandTable& table) {
  table.add(async_command(
      "run_sync_now", [](app::Db& db) { return sync::run_sync_now(db); }, db_state()));
  table.add(async_command(
      "get_sync_take_back_offer", [](app::Db& db) { return sync::get_sync_take_back_offer(db); },
      db_state()));
  table.add(async_command(
      "go_on_under_sync_name",
      [](app::Db& db, std::string name) { return sync::go_on_under_sync_name(db, name); },
      db_state(), text_arg("name")));
  table.add(async_command(
      "take_back_sync_documents", [](app::Db& db) { return sync::take_back_sync_documents(db); },
      db_state()));
  table.add(async_command(
      "get_sync_settings", [](app::Db& db) { return view_json(sync::get_sync_settings(db)); },
      db_state()));
  table.add(async_command(
      "set_sync_settings",
      [](app::Db& db, sync::SyncSettingsPatch patch) {
        return view_json(sync::set_sync_settings(db, patch));
      },
      db_state(), record_arg("patch", sync::sync_settings_patch_from_value)));
  table.add(reading_command(
      "get_analytics_scope", [](app::Db& db) { return sync::get_analytics_scope(db); },
      db_state()));
  table.add(sync_command(
      "set_analytics_scope",
      [](app::Db& db, std::string scope) { return sync::set_analytics_scope(db, scope); },
      db_state(), text_arg("scope")));
  table.add(reading_command(
      "get_foreign_device_count", [](app::Db& db) { return sync::get_foreign_device_count(db); },
      db_state()));
  table.add(async_reading_command(
      "export_data",
      [](app::Db& db, std::string path) -> Result<nlohmann::ordered_json> {
        auto written = sync::export_data(db, path);
        if (!written) return fail(std::move(written.error()));
        // The events left out, named by id and start, for the page to tell.
        nlohmann::ordered_json named = nlohmann::ordered_json::array();
        for (const auto& event : written->named_left_out) {
          named.push_back({{"id", event.id}, {"start", util::rfc3339_from_secs(event.starttime)}});
        }
        return nlohmann::ordered_json{{"path", written->path},
                                      {"left_out", written->left_out},
                                      {"named_left_out", std::move(named)}};
      },
      db_state(), text_arg("path")));
  table.add(async_command(
      "import_data", [](app::Db& db, std::string path) { return sync::import_data(db, path); },
      db_state(), text_arg("path")));
}

}  // namespace km::ipc
