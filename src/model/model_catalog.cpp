#include "model/model_catalog.h"

namespace km::model {
namespace {

// The digests of the published files are release data: this build machine cannot reach the
// model repository, so they stay unknown here and a download cannot be verified against them.
constexpr std::string_view kDigestUnknown = "";

constexpr ModelCatalogEntry kCatalog[] = {
    {
        .id = "qwen3-vl:2b",
        .repo = "Qwen/Qwen3-VL-2B-Instruct-GGUF",
        .gguf_file = "Qwen3VL-2B-Instruct-Q4_K_M.gguf",
        .gguf_sha256 = kDigestUnknown,
        .mmproj_file = "mmproj-Qwen3VL-2B-Instruct-Q8_0.gguf",
        .mmproj_sha256 = kDigestUnknown,
        .gguf_bytes = 1'107'409'952,
        .mmproj_bytes = 445'053'216,
    },
    {
        .id = "gemma4:e4b",
        .repo = "unsloth/gemma-4-E4B-it-GGUF",
        .gguf_file = "gemma-4-E4B-it-Q4_K_M.gguf",
        .gguf_sha256 = kDigestUnknown,
        .mmproj_file = "mmproj-F16.gguf",
        .mmproj_sha256 = kDigestUnknown,
        .gguf_bytes = 4'977'171'584,
        .mmproj_bytes = 990'372'672,
    },
};

bool is_existing_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::span<const ModelCatalogEntry> catalog_entries() { return kCatalog; }

std::vector<ModelFiles> model_catalog() {
  std::vector<ModelFiles> files;
  for (const auto& entry : kCatalog) {
    files.push_back(
        {std::string(entry.id), std::string(entry.gguf_file), std::string(entry.mmproj_file)});
  }
  return files;
}

const ModelCatalogEntry* find_catalog_entry(std::string_view id) {
  for (const auto& entry : kCatalog) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

bool is_model_installed(const std::filesystem::path& models_dir, const ModelCatalogEntry& entry) {
  return is_existing_regular_file(models_dir / entry.gguf_file) &&
         is_existing_regular_file(models_dir / entry.mmproj_file);
}

}  // namespace km::model
