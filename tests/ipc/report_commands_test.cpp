// The report rows of the real table, called as the page calls them.
#include <gtest/gtest.h>

#include "app/db.h"
#include "ipc/command_table.h"
#include "ipc_fixture.h"
#include "model/database.h"
#include "model/report_config.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::ipc {
namespace {

class ReportRows : public testing::DispatcherFixture {
 protected:
  km::testing::TempDir dir;
  void SetUp() override {
    app = std::make_shared<app::App>(events, dir.path());
    app->manage(std::make_shared<app::Db>(km::testing::must(model::open_database(dir.path()))));
  }
  Answer call(const std::string& name, const nlohmann::json& args) {
    auto dispatcher = make(build_command_table());
    return DispatcherFixture::call(dispatcher, name, args.dump());
  }
};

TEST_F(ReportRows, PreviewGivesTheBlocksOfTheLanguage) {
  const auto config =
      nlohmann::json::parse(*model::report_config_to_json(model::default_report_config()));
  auto kinds_and_start = [&](const char* language) {
    const auto answer =
        call("preview_report_system_prompt", {{"config", config}, {"language", language}});
    EXPECT_TRUE(answer.ok()) << answer.body;
    const auto blocks = nlohmann::json::parse(answer.body);
    std::string summary;
    for (const auto& block : blocks) summary += block["kind"].get<std::string>() + " ";
    return summary + blocks[0]["text"].get<std::string>().substr(0, 9);
  };
  EXPECT_EQ(kinds_and_start("JA"), "lock config あなた");
  EXPECT_EQ(kinds_and_start("ja-JP"), "lock config You are a");
  EXPECT_EQ(kinds_and_start("de"), "lock config Sie sind ");

  auto with_custom = config;
  with_custom["custom_instructions"] = "Keep it short.";
  const auto blocks = nlohmann::json::parse(
      call("preview_report_system_prompt", {{"config", with_custom}, {"language", "en"}}).body);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2]["kind"], "custom");
  EXPECT_TRUE(blocks[2]["text"].get<std::string>().ends_with(":\nKeep it short."));
}

TEST_F(ReportRows, PreviewRefusesArgumentsItCannotRead) {
  const auto config =
      nlohmann::json::parse(*model::report_config_to_json(model::default_report_config()));
  auto bad_preset = config;
  bad_preset["preset"] = "Standard";
  auto missing = config;
  missing.erase("sections");
  for (const auto& args :
       {nlohmann::json{{"config", bad_preset}, {"language", "en"}},
        nlohmann::json{{"config", missing}, {"language", "en"}}, nlohmann::json{{"config", config}},
        nlohmann::json{{"config", config}, {"language", 1}}, nlohmann::json{{"language", "en"}}}) {
    EXPECT_FALSE(call("preview_report_system_prompt", args).ok()) << args.dump();
  }
}

}  // namespace
}  // namespace km::ipc
