#include "model/model_catalog.h"

#include "util/existing_file.h"

namespace km::model {
namespace {

constexpr ModelCatalogEntry kCatalog[] = {
    {
        .id = "qwen3-vl:2b",
        .repo = "Qwen/Qwen3-VL-2B-Instruct-GGUF",
        .revision = "52d6c8ffea26cc873ac5ad116f8631268d7eb503",
        .gguf_file = "Qwen3VL-2B-Instruct-Q4_K_M.gguf",
        .gguf_sha256 = "089d75c52f4b7ffc56ba998ffc50aae89fcafc755f9e7208aacca281dca6c2ae",
        .mmproj_file = "mmproj-Qwen3VL-2B-Instruct-Q8_0.gguf",
        .mmproj_sha256 = "f9a68fabba69c3b81e153367b2c7521030b0fa8bb0de400c9599c8e6725f9c82",
        .gguf_bytes = 1'107'409'952,
        .mmproj_bytes = 445'053'216,
    },
    {
        .id = "gemma4:e4b",
        .repo = "unsloth/gemma-4-E4B-it-GGUF",
        .revision = "bfc15c382204943c3a8fff0c750b94ae2364d7a3",
        .gguf_file = "gemma-4-E4B-it-Q4_K_M.gguf",
        .gguf_sha256 = "85a896a047553e842f25297ee5b031d64ff30147d9c4af17b1e4b394cd1fab87",
        .mmproj_file = "mmproj-F16.gguf",
        .mmproj_sha256 = "ddf46c21d7078e95338cfc22306b19b276a29a5ad089023449dd54d4b6170a51",
        .gguf_bytes = 4'977'171'584,
        .mmproj_bytes = 990'372'672,
    },
};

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
  return util::is_existing_file(models_dir / entry.gguf_file) &&
         util::is_existing_file(models_dir / entry.mmproj_file);
}

}  // namespace km::model
