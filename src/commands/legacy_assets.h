// What the former model engine left in the data folder: its program folder and its models
// folder below "ollama", found with their sizes and deleted on the user's consent. Nothing
// outside those two folders can be deleted through here. Synchronous.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "app/app.h"
#include "util/app_error.h"

namespace km::commands {

struct LegacyAsset {
  std::string path;
  uint64_t size_bytes = 0;
  // "binary" for the program folder, "model" for the models folder.
  std::string kind;
};

// {"path", "sizeBytes", "kind"}.
nlohmann::ordered_json legacy_asset_json(const LegacyAsset& asset);

// The total size of the regular files below the folder; links are neither followed nor
// counted, unreadable parts are skipped, and a path that is no folder gives 0.
uint64_t dir_size(const std::filesystem::path& path);

// The two folders that exist, "binary" before "model".
Result<std::vector<LegacyAsset>> detect_legacy_assets(const app::App& app);

// Deletes each target in order; each must be exactly one of the two folders, written without
// "..", and "ollama" must be a real folder, not a link. No link is followed: a target that is a
// link is removed as a link. The first failure ends the call, what was deleted before it stays
// deleted.
Result<void> delete_legacy_assets(const app::App& app, const std::vector<std::string>& targets,
                                  bool consent);

}  // namespace km::commands
