#include "commands/models.h"

#include <fmt/format.h>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/tasks.h"
#include "llm/engine.h"
#include "llm/model_paths.h"
#include "model/settings.h"

namespace km::commands {

namespace fs = std::filesystem;

Result<std::vector<std::string>> llm_list_installed(const app::App& app) {
  auto dir = llm::models_dir(app);
  if (!dir) return fail(dir.error());
  std::vector<std::string> ids;
  for (const auto& entry : model_source(app)->catalog) {
    if (model::is_model_installed(*dir, entry)) ids.emplace_back(entry.id);
  }
  return ids;
}

Result<void> llm_delete_model(const app::App& app, app::Db& db, const std::string& model_id) {
  auto source = model_source(app);
  const model::ModelCatalogEntry* entry = llm::find_model(*source, model_id);
  if (entry == nullptr) return fail(llm::model_error("未知のモデルです: " + model_id));
  auto dir = llm::models_dir(app);
  if (!dir) return fail(dir.error());
  // Whoever chose the model last (this screen, the tour, a sync pass), the stored choice is the
  // one the next report runs with: its files stay, and settings that cannot be read keep all.
  {
    auto guard = db.lock();
    auto settings = model::load_shared_settings(guard.conn());
    if (!settings) return fail(std::move(settings.error()));
    if ((*settings)->llm_model == model_id) {
      return fail(llm::model_error("使用中のモデルは削除できません: " + model_id));
    }
  }
  // A server that loaded the model keeps its files open, and their space taken, while it runs:
  // it stops, at once or when the calls it answers end. A start in progress holds the slot
  // for minutes: a task waits for it, not the window.
  if (auto engine = app.try_state<llm::LlmEngine>();
      engine && !engine->try_release_model(model_id)) {
    (void)app::spawn_task(app, "model release",
                          [engine, model_id](std::stop_token) { engine->release_model(model_id); });
  }
  for (std::string_view name : {entry->gguf_file, entry->mmproj_file}) {
    std::error_code ec;
    fs::remove(*dir / name, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return fail(llm::model_error(
          fmt::format("モデルファイルの削除に失敗しました（{}）: {}", name, ec.message())));
    }
  }
  return {};
}

void llm_cancel_download(llm::ModelDownloadState& state) { state.cancel_model_download(); }

std::shared_ptr<const llm::ModelSource> model_source(const app::App& app) {
  if (auto managed = app.try_state<llm::ModelSource>()) return managed;
  return llm::builtin_model_source();
}

llm::DownloadDeps download_deps(const std::shared_ptr<app::App>& app) {
  return {app, model_source(*app), app->try_state<llm::ModelDownloadState>(),
          app->try_state<platform::SystemResources>()};
}

Result<uint64_t> llm_free_disk_bytes(const app::App& app, platform::SystemResources& resources) {
  auto dir = llm::models_dir(app);
  if (!dir) return fail(dir.error());
  std::error_code ignored;
  fs::create_directories(*dir, ignored);
  return llm::free_disk_bytes(resources, *dir);
}

double ram_gib_one_decimal(uint64_t bytes) {
  return std::round(static_cast<double>(bytes) / 1073741824.0 * 10.0) / 10.0;
}

nlohmann::ordered_json get_system_specs(platform::SystemResources& resources) {
  nlohmann::ordered_json specs;
  auto memory = resources.total_memory_bytes();
  specs["total_ram_gb"] = memory ? nlohmann::ordered_json(ram_gib_one_decimal(*memory))
                                 : nlohmann::ordered_json(nullptr);
  return specs;
}

}  // namespace km::commands
