#include "ipc/model_commands.h"

#include "commands/legacy_assets.h"
#include "commands/models.h"
#include "ipc/binding.h"
#include "ipc/db_input.h"
#include "llm/model_check.h"
#include "llm/model_download.h"
#include "platform/system_resources.h"

namespace km::ipc {
namespace {

using app::App;

StateInput<platform::SystemResources> resources() {
  return state_input<platform::SystemResources>("SystemResources");
}

}  // namespace

void add_model_commands(CommandTable& table) {
  table.add(sync_command(
      "llm_download_model",
      [](const std::shared_ptr<App>& app, std::string id) {
        return llm::llm_download_model(commands::download_deps(app), id);
      },
      shared_app_input(), text_arg("modelId")));
  table.add(sync_command(
      "llm_list_installed", [](App& app) { return commands::llm_list_installed(app); },
      app_input()));
  table.add(sync_command(
      "llm_delete_model",
      [](App& app, app::Db& db, std::string id) { return commands::llm_delete_model(app, db, id); },
      app_input(), db_state(), text_arg("modelId")));
  table.add(sync_command(
      "llm_cancel_download",
      [](llm::ModelDownloadState& state) { commands::llm_cancel_download(state); },
      state_input<llm::ModelDownloadState>("ModelDownloadState")));
  table.add(sync_command(
      "llm_free_disk_bytes",
      [](App& app, platform::SystemResources& system) {
        return commands::llm_free_disk_bytes(app, system);
      },
      app_input(), resources()));
  table.add(sync_command(
      "detect_legacy_assets",
      [](App& app) -> Result<nlohmann::ordered_json> {
        auto assets = commands::detect_legacy_assets(app);
        if (!assets) return fail(std::move(assets.error()));
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& asset : *assets) list.push_back(commands::legacy_asset_json(asset));
        return list;
      },
      app_input()));
  table.add(sync_command(
      "delete_legacy_assets",
      [](App& app, std::vector<std::string> targets, bool consent) {
        return commands::delete_legacy_assets(app, targets, consent);
      },
      app_input(), text_list_arg("targets"), bool_arg("consent")));
  table.add(sync_command(
      "get_system_specs",
      [](platform::SystemResources& system) { return commands::get_system_specs(system); },
      resources()));
  // Waits for the answer (and a server start) on a worker, never on the main thread.
  table.add(async_command(
      "llm_verify",
      [](llm::LlmEngine& engine, std::string id) { return llm::llm_verify(engine, id); },
      state_input<llm::LlmEngine>("LlmEngine"), text_arg("modelId")));
}

}  // namespace km::ipc
