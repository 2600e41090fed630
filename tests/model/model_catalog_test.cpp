#include "model/model_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/temp_dir.h"

namespace km::model {
namespace {

TEST(ModelCatalog, OrderAndExactLookup) {
  auto files = model_catalog();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].id, "qwen3-vl:2b");
  EXPECT_EQ(files[1].id, "gemma4:e4b");
  EXPECT_EQ(files[1].mmproj_file, "mmproj-F16.gguf");
  const auto& qwen = catalog_entries()[0];
  EXPECT_EQ(qwen.gguf_bytes + qwen.mmproj_bytes, 1'552'463'168u);
  const auto& gemma = catalog_entries()[1];
  EXPECT_EQ(gemma.gguf_bytes + gemma.mmproj_bytes, 5'967'544'256u);

  EXPECT_NE(find_catalog_entry("gemma4:e4b"), nullptr);
  for (const char* id : {"Gemma4:e4b", "gemma4:e4b ", ""})
    EXPECT_EQ(find_catalog_entry(id), nullptr);
}

bool is_lower_hex(std::string_view text, size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Every file is pinned: a commit to fetch it from, and the digest it must have there.
TEST(ModelCatalog, EveryEntryNamesACommitAndTheDigestsOfItsFiles) {
  struct Pinned {
    std::string_view id, revision, gguf_sha256, mmproj_sha256;
  };
  const Pinned published[] = {
      {"qwen3-vl:2b", "52d6c8ffea26cc873ac5ad116f8631268d7eb503",
       "089d75c52f4b7ffc56ba998ffc50aae89fcafc755f9e7208aacca281dca6c2ae",
       "f9a68fabba69c3b81e153367b2c7521030b0fa8bb0de400c9599c8e6725f9c82"},
      {"gemma4:e4b", "bfc15c382204943c3a8fff0c750b94ae2364d7a3",
       "85a896a047553e842f25297ee5b031d64ff30147d9c4af17b1e4b394cd1fab87",
       "ddf46c21d7078e95338cfc22306b19b276a29a5ad089023449dd54d4b6170a51"},
  };
  ASSERT_EQ(catalog_entries().size(), std::size(published));
  for (size_t i = 0; i < std::size(published); ++i) {
    const auto& entry = catalog_entries()[i];
    SCOPED_TRACE(entry.id);
    EXPECT_TRUE(is_lower_hex(entry.revision, 40)) << entry.revision;
    EXPECT_TRUE(is_lower_hex(entry.gguf_sha256, 64)) << entry.gguf_sha256;
    EXPECT_TRUE(is_lower_hex(entry.mmproj_sha256, 64)) << entry.mmproj_sha256;
    EXPECT_EQ(entry.id, published[i].id);
    EXPECT_EQ(entry.revision, published[i].revision);
    EXPECT_EQ(entry.gguf_sha256, published[i].gguf_sha256);
    EXPECT_EQ(entry.mmproj_sha256, published[i].mmproj_sha256);
  }
}

TEST(ModelCatalog, InstalledNeedsTwoRegularFiles) {
  km::testing::TempDir dir;
  const auto& entry = catalog_entries()[0];
  EXPECT_FALSE(is_model_installed(dir.path(), entry));
  std::filesystem::create_directory(dir.path() / entry.gguf_file);
  std::ofstream(dir.path() / entry.mmproj_file) << "x";
  EXPECT_FALSE(is_model_installed(dir.path(), entry));
  std::filesystem::remove(dir.path() / entry.gguf_file);
  std::ofstream(dir.path() / (std::string(entry.gguf_file) + ".part")) << "x";
  EXPECT_FALSE(is_model_installed(dir.path(), entry));
  std::ofstream(dir.path() / entry.gguf_file) << "truncated";
  EXPECT_TRUE(is_model_installed(dir.path(), entry));
}

}  // namespace
}  // namespace km::model
