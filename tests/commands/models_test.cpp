#include "commands/models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "commands/legacy_assets.h"
#include "model/database.h"
#include "platform/fake/recording_events.h"
#include "platform/fake/system_resources.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::commands {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

struct ModelCommandsTest : ::testing::Test {
  km::testing::TempDir dir;
  app::App app{std::make_shared<platform::fake::RecordingEvents>(), dir.path()};
  app::App no_data_dir{nullptr, {}};
  app::Db db{km::testing::must(model::open_database(dir.path()))};
  fs::path models = dir.path() / "models" / "llama";
  fs::path legacy = dir.path() / "ollama";
  const model::ModelCatalogEntry& qwen = model::catalog_entries()[0];
};

TEST_F(ModelCommandsTest, ListsModelsWithBothFilesInCatalogueOrder) {
  EXPECT_EQ(llm_list_installed(app).value(), std::vector<std::string>{});
  write_file(models / qwen.gguf_file, 10);
  EXPECT_EQ(llm_list_installed(app).value(), std::vector<std::string>{});
  write_file(models / qwen.mmproj_file, 10);
  write_file(models / "gemma-4-E4B-it-Q4_K_M.gguf", 1);
  write_file(models / "mmproj-F16.gguf.part", 1);
  EXPECT_EQ(llm_list_installed(app).value(), std::vector<std::string>{"qwen3-vl:2b"});
}

void choose_model(app::Db& db, const char* id) {
  auto guard = db.lock();
  km::testing::must(storage::set_setting(guard.conn(), "llm_model", id));
}

TEST_F(ModelCommandsTest, DeleteRemovesOnlyTheTwoFinalFiles) {
  choose_model(db, "gemma4:e4b");
  write_file(models / qwen.gguf_file, 10);
  write_file(models / (std::string(qwen.mmproj_file) + ".part"), 10);
  ASSERT_TRUE(llm_delete_model(app, db, "qwen3-vl:2b"));
  EXPECT_FALSE(fs::exists(models / qwen.gguf_file));
  EXPECT_TRUE(fs::exists(models / (std::string(qwen.mmproj_file) + ".part")));
  choose_model(db, "qwen3-vl:2b");
  EXPECT_TRUE(llm_delete_model(app, db, "gemma4:e4b"));  // not installed: nothing to do

  auto unknown = llm_delete_model(app, db, "qwen3-vl:2b ");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(app_error_to_ipc(unknown.error()),
            "OLLAMA_ERROR:ollama error: 未知のモデルです: qwen3-vl:2b ");

  // A folder in place of the file cannot be removed as one.
  choose_model(db, "gemma4:e4b");
  write_file(models / qwen.gguf_file / "inner", 1);
  auto refused = llm_delete_model(app, db, "qwen3-vl:2b");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().detail.starts_with(
      "モデルファイルの削除に失敗しました（Qwen3VL-2B-Instruct-Q4_K_M.gguf）: "))
      << refused.error().detail;
}

// The stored choice decides, whoever wrote it (here straight into the settings, as the tour
// and a sync pass do), and the default counts while none is stored.
TEST_F(ModelCommandsTest, TheModelInUseIsRefusedAndKeepsItsFiles) {
  write_file(models / qwen.gguf_file, 10);
  write_file(models / qwen.mmproj_file, 10);
  for (const char* stored : {static_cast<const char*>(nullptr), "qwen3-vl:2b"}) {
    if (stored) choose_model(db, stored);
    auto refused = llm_delete_model(app, db, "qwen3-vl:2b");
    ASSERT_FALSE(refused);
    EXPECT_EQ(app_error_to_ipc(refused.error()),
              "OLLAMA_ERROR:ollama error: 使用中のモデルは削除できません: qwen3-vl:2b");
    EXPECT_EQ(llm_list_installed(app).value(), std::vector<std::string>{"qwen3-vl:2b"});
  }
  choose_model(db, "gemma4:e4b");
  ASSERT_TRUE(llm_delete_model(app, db, "qwen3-vl:2b"));
  EXPECT_EQ(llm_list_installed(app).value(), std::vector<std::string>{});
}

TEST_F(ModelCommandsTest, EveryFolderCommandFailsWithoutADataFolder) {
  platform::fake::FakeSystemResources resources;
  std::vector<AppError> errors = {llm_list_installed(no_data_dir).error(),
                                  llm_delete_model(no_data_dir, db, "gemma4:e4b").error(),
                                  llm_free_disk_bytes(no_data_dir, resources).error(),
                                  detect_legacy_assets(no_data_dir).error(),
                                  delete_legacy_assets(no_data_dir, {}, true).error()};
  for (const auto& error : errors) {
    EXPECT_TRUE(error.detail.starts_with("app_data_dir の取得に失敗しました: ")) << error.detail;
  }
}

TEST_F(ModelCommandsTest, FreeDiskBytesCreatesTheFolderAndPassesTheSystemsText) {
  platform::fake::FakeSystemResources resources;
  resources.script({.free_bytes = 12345});
  EXPECT_EQ(llm_free_disk_bytes(app, resources).value(), 12345u);
  EXPECT_TRUE(fs::is_directory(models));
  EXPECT_EQ(resources.last_path(), models);
  resources.script({.disk_error = "I/O error"});
  EXPECT_EQ(app_error_message(llm_free_disk_bytes(app, resources).error()),
            "ollama error: 空き容量の取得に失敗しました: I/O error");
}

TEST(SystemSpecs, RoundsToOneDecimalOfAGibibyteOrSaysNull) {
  struct Case {
    uint64_t bytes;
    double gib;
  };
  for (const Case& c : {Case{uint64_t{8} << 30, 8.0}, Case{17'083'461'632, 15.9},
                        Case{uint64_t{1} << 28, 0.3}, Case{0, 0.0}}) {
    EXPECT_DOUBLE_EQ(ram_gib_one_decimal(c.bytes), c.gib) << c.bytes;
  }
  platform::fake::FakeSystemResources resources;
  resources.script({.memory_bytes = uint64_t{8} << 30});
  EXPECT_EQ(get_system_specs(resources).dump(), R"({"total_ram_gb":8.0})");
  resources.script({.memory_bytes = std::nullopt});
  EXPECT_EQ(get_system_specs(resources).dump(), R"({"total_ram_gb":null})");
}

TEST_F(ModelCommandsTest, DirSizeCountsRegularFilesAndFollowsNoLinks) {
  write_file(legacy / "models" / "a", 100);
  write_file(legacy / "models" / "deep" / "er" / "b", 20);
  write_file(dir.path() / "outside" / "big", 5000);
  fs::create_directory_symlink(dir.path() / "outside", legacy / "models" / "link");
  fs::create_symlink(dir.path() / "outside" / "big", legacy / "models" / "file-link");
  EXPECT_EQ(dir_size(legacy / "models"), 120u);
  EXPECT_EQ(dir_size(legacy / "models" / "a"), 0u);
  EXPECT_EQ(dir_size(legacy / "absent"), 0u);
}

TEST_F(ModelCommandsTest, DetectsTheTwoLegacyFoldersInOrder) {
  EXPECT_TRUE(detect_legacy_assets(app).value().empty());
  write_file(legacy / "models" / "blob", 7);
  write_file(legacy / "0.30.7", 3);  // a file where the folder should be
  auto found = detect_legacy_assets(app).value();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(legacy_asset_json(found[0]).dump(),
            nlohmann::ordered_json(
                {{"path", (legacy / "0.30.7").string()}, {"sizeBytes", 0}, {"kind", "binary"}})
                .dump());
  EXPECT_EQ(found[1].kind, "model");
  EXPECT_EQ(found[1].size_bytes, 7u);
}

TEST_F(ModelCommandsTest, DeleteLegacyAssetsOnlyTouchesItsTwoFolders) {
  write_file(legacy / "models" / "blob", 7);
  write_file(legacy / "0.30.7", 3);
  write_file(legacy / "keep", 1);
  const std::string models_target = (legacy / "models").string();

  auto refused = [&](std::vector<std::string> targets, bool consent) {
    auto result = delete_legacy_assets(app, targets, consent);
    return result ? std::string("ok") : result.error().detail;
  };
  EXPECT_EQ(refused({}, false), "旧資産の削除には同意が必要です");
  EXPECT_EQ(refused({models_target}, false), "旧資産の削除には同意が必要です");
  for (const std::string& target :
       {(legacy / "models" / ".." / "models").string(), legacy.string(),
        (legacy / "models" / "blob").string(), std::string("ollama/models"),
        (dir.path() / "models").string()}) {
    EXPECT_EQ(refused({target}, true), "削除対象が旧資産の範囲外です: " + target);
  }
  EXPECT_TRUE(fs::exists(legacy / "models" / "blob"));
  EXPECT_EQ(refused({}, true), "ok");

  // Targets before a refusal stay deleted, those after it are not looked at.
  EXPECT_EQ(refused({(legacy / "0.30.7").string(), legacy.string(), models_target}, true),
            "削除対象が旧資産の範囲外です: " + legacy.string());
  EXPECT_FALSE(fs::exists(legacy / "0.30.7"));
  EXPECT_TRUE(fs::exists(legacy / "models"));

  EXPECT_EQ(refused({models_target, models_target}, true), "ok");  // absent the second time
  EXPECT_FALSE(fs::exists(legacy / "models"));
  EXPECT_TRUE(fs::exists(legacy / "keep"));
}

TEST_F(ModelCommandsTest, DeleteLegacyAssetsNeverFollowsALink) {
  const fs::path outside = dir.path() / "outside";
  write_file(outside / "models" / "blob", 7);
  write_file(outside / "0.30.7" / "bin", 3);
  write_file(outside / "kept", 1);
  const std::vector<std::string> both = {(legacy / "0.30.7").string(),
                                         (legacy / "models").string()};

  // "ollama" itself a link: both targets lie outside the data folder and are refused.
  fs::create_directory_symlink(outside, legacy);
  auto result = delete_legacy_assets(app, both, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail, "削除対象が旧資産の範囲外です: " + both[0]);
  EXPECT_TRUE(fs::exists(outside / "models" / "blob"));
  EXPECT_TRUE(fs::exists(outside / "0.30.7" / "bin"));

  // Targets that are links themselves: the links go, what they point to stays.
  fs::remove(legacy);
  fs::create_directories(legacy);
  fs::create_directory_symlink(outside / "0.30.7", legacy / "0.30.7");
  fs::create_symlink(outside / "kept", legacy / "models");
  ASSERT_TRUE(delete_legacy_assets(app, both, true));
  EXPECT_FALSE(fs::exists(fs::symlink_status(legacy / "0.30.7")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(legacy / "models")));
  EXPECT_TRUE(fs::exists(outside / "0.30.7" / "bin"));
  EXPECT_TRUE(fs::exists(outside / "kept"));
  EXPECT_TRUE(fs::exists(legacy));
}

}  // namespace
}  // namespace km::commands
