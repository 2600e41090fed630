#include "model/model_catalog.h"

#include <gtest/gtest.h>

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
