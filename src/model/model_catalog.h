// The built-in model catalogue: the only models the program runs, fixed at build time, each
// file pinned to one published commit by its size and SHA-256 digest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km::model {

struct ModelCatalogEntry {
  std::string_view id;
  std::string_view repo;
  // The repository commit the files are taken from (40 lower-case hexadecimal digits): a
  // moving branch could serve other bytes than the size and digests below describe.
  std::string_view revision;
  std::string_view gguf_file;
  std::string_view gguf_sha256;
  std::string_view mmproj_file;
  std::string_view mmproj_sha256;
  uint64_t gguf_bytes;
  uint64_t mmproj_bytes;
};

// The runtime form of an entry that the engine keeps.
struct ModelFiles {
  std::string id;
  std::string gguf_file;
  std::string mmproj_file;
};

std::span<const ModelCatalogEntry> catalog_entries();
std::vector<ModelFiles> model_catalog();

// The entry whose id equals the text exactly (case and blanks matter).
const ModelCatalogEntry* find_catalog_entry(std::string_view id);

// Both files exist as regular files (links followed) in the models folder.
bool is_model_installed(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry);

}  // namespace km::model
