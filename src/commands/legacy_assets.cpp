#include "commands/legacy_assets.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <limits>

#include "llm/model_paths.h"
#include "util/shown_text.h"
#include "util/user_path.h"
#include "util/utf8_lossy.h"

namespace km::commands {
namespace {

namespace fs = std::filesystem;

struct LegacyPlace {
  const char* name;
  const char* kind;
};
constexpr std::array<LegacyPlace, 2> kPlaces = {{{"0.30.7", "binary"}, {"models", "model"}}};

AppError out_of_range(const std::string& target) {
  return llm::model_error("削除対象が旧資産の範囲外です: " + util::shown_text(target, 1024));
}

}  // namespace

nlohmann::ordered_json legacy_asset_json(const LegacyAsset& asset) {
  nlohmann::ordered_json json;
  json["path"] = asset.path;
  json["sizeBytes"] = asset.size_bytes;
  json["kind"] = asset.kind;
  return json;
}

uint64_t dir_size(const fs::path& path) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  uint64_t total = 0;
  std::vector<fs::path> folders{path};
  while (!folders.empty()) {
    fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code entry_ec;
      fs::file_status status = it->symlink_status(entry_ec);
      if (entry_ec) continue;
      if (fs::is_directory(status)) {
        folders.push_back(it->path());
      } else if (fs::is_regular_file(status)) {
        uint64_t size = it->file_size(entry_ec);
        if (entry_ec) continue;
        total = size > kMax - total ? kMax : total + size;
      }
    }
  }
  return total;
}

Result<std::vector<LegacyAsset>> detect_legacy_assets(const app::App& app) {
  auto legacy = llm::legacy_engine_dir(app);
  if (!legacy) return fail(legacy.error());
  std::vector<LegacyAsset> found;
  for (const auto& place : kPlaces) {
    fs::path path = *legacy / place.name;
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;
    found.push_back({util::utf8_lossy(path.native()), dir_size(path), place.kind});
  }
  return found;
}

Result<void> delete_legacy_assets(const app::App& app, const std::vector<std::string>& targets,
                                  bool consent) {
  auto legacy = llm::legacy_engine_dir(app);
  if (!legacy) return fail(legacy.error());
  if (!consent) return fail(llm::model_error("旧資産の削除には同意が必要です"));
  for (const std::string& target : targets) {
    if (!util::validate_path_text(target)) return fail(out_of_range(target));
    fs::path path(target);
    for (const auto& part : path) {
      if (part == "..") return fail(out_of_range(target));
    }
    bool allowed = false;
    for (const auto& place : kPlaces) allowed = allowed || path == *legacy / place.name;
    if (!allowed) return fail(out_of_range(target));
    // Through a linked "ollama" the target would be a folder somewhere else entirely.
    if (std::error_code link_ec; fs::is_symlink(fs::symlink_status(*legacy, link_ec))) {
      return fail(out_of_range(target));
    }

    // A target that is itself a link loses the link, never what it points to; remove_all does
    // not follow the links it meets below a folder either.
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
      // Reported below unless the target is simply absent.
    } else if (fs::is_directory(status)) {
      fs::remove_all(path, ec);
    } else if (fs::exists(status)) {
      fs::remove(path, ec);
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return fail(llm::model_error(
          fmt::format("旧資産の削除に失敗しました（{}）: {}", target, ec.message())));
    }
  }
  return {};
}

}  // namespace km::commands
