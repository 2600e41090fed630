// Command bodies of the model settings: the installed catalogue models, deleting one,
// cancelling the download, the free disk space and the memory size. Synchronous; none keeps
// state of its own, every call recomputes its folders from the data folder.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/db.h"
#include "llm/model_download.h"
#include "platform/system_resources.h"

namespace km::commands {

// The ids of the catalogue models whose two files are in the models folder, in catalogue order.
Result<std::vector<std::string>> llm_list_installed(const app::App& app);

// Deletes the model's two files (not its ".part" files); absent files are no error. The model
// chosen in the settings (llm_model) is refused and keeps its files. A model server running
// the model stops (see LlmEngine::release_model).
Result<void> llm_delete_model(const app::App& app, app::Db& db, const std::string& model_id);

void llm_cancel_download(llm::ModelDownloadState& state);

// The ModelSource registered (window tests bring their own), or the built-in one.
std::shared_ptr<const llm::ModelSource> model_source(const app::App& app);

// What llm_download_model works with, as registered now.
llm::DownloadDeps download_deps(const std::shared_ptr<app::App>& app);

// The free bytes of the models folder's volume; the folder is created first when it can be.
Result<uint64_t> llm_free_disk_bytes(const app::App& app, platform::SystemResources& resources);

// Gibibytes with one decimal, rounded half away from zero.
double ram_gib_one_decimal(uint64_t bytes);

// {"total_ram_gb": number or null}; never fails.
nlohmann::ordered_json get_system_specs(platform::SystemResources& resources);

}  // namespace km::commands
