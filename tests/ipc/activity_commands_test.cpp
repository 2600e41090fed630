// The period-view, category and note rows of the real table, called as the page calls them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/db.h"
#include "ipc/command_table.h"
#include "ipc_fixture.h"
#include "model/database.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::ipc {
namespace {

class ActivityRows : public testing::DispatcherFixture {
 protected:
  km::testing::TempDir dir;
  km::testing::ScopedTimeZone zone{"UTC"};
  void SetUp() override {
    app = std::make_shared<app::App>(events, dir.path());
    app->manage(std::make_shared<app::Db>(km::testing::must(model::open_database(dir.path()))));
  }
  Answer call(const std::string& name, const nlohmann::json& args) {
    auto dispatcher = make(build_command_table());
    return DispatcherFixture::call(dispatcher, name, args.dump());
  }
};

TEST_F(ActivityRows, AnalyticsAndItsExport) {
  const auto future = call("get_analytics", {{"period", "day"}, {"date", "2999-01-01"}});
  ASSERT_TRUE(future.ok()) << future.body;
  EXPECT_EQ(nlohmann::json::parse(future.body)["start_date"], "");
  EXPECT_TRUE(future.body.starts_with(R"({"period":"day","start_date":"")"));

  EXPECT_EQ(call("get_analytics", {{"period", "Week"}, {"date", "2024-05-13"}}).body,
            "OTHER:period が不正です: Week");
  EXPECT_FALSE(call("get_analytics", {{"period", "day"}}).ok());

  const std::string path = (dir.path() / "a.csv").string();
  const auto exported =
      call("export_analytics_csv",
           {{"period", "week"}, {"date", "2024-05-13"}, {"scope", nullptr}, {"path", path}});
  ASSERT_TRUE(exported.ok()) << exported.body;
  EXPECT_EQ(exported.body, nlohmann::json(path).dump());
  EXPECT_EQ(std::filesystem::file_size(path), 24u);
}

TEST_F(ActivityRows, UncategorisedAndScreenshots) {
  const auto items = call("get_uncategorized_items", {{"period", "month"}, {"date", "2999-01-01"}});
  EXPECT_EQ(items.body,
            R"({"period":"month","start_date":"2999-01-01","end_date":"2999-01-01","items":[],)"
            R"("total_uncategorized_seconds":0})");
  EXPECT_EQ(call("get_screenshots", {{"date", "2024-05-13"}}).body, "[]");
  EXPECT_EQ(call("get_screenshots", {{"date", "x"}}).body, "OTHER:日付の形式が不正です: x");
}

TEST_F(ActivityRows, CategoriesThroughTheTable) {
  const nlohmann::json list = nlohmann::json::parse(
      R"([{"path":["Work"],"rules":[{"field":"app","match_type":"contains","value":"editor"}],"color":"#111111"}])");
  ASSERT_EQ(call("set_categories", {{"categories", list}}).body, "null");
  EXPECT_EQ(
      call("get_categories", nlohmann::json::object()).body,
      R"([{"path":["Work"],"rules":[{"field":"app","match_type":"contains","value":"editor","ignore_case":true}],"color":"#111111","weight":0}])");

  // A list that does not read never reaches the body.
  const auto refused = call("set_categories", {{"categories", {{{"path", {"X"}}}}}});
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.body.find("missing field `rules`"), std::string::npos) << refused.body;

  const std::string path = (dir.path() / "c.json").string();
  ASSERT_EQ(call("export_categories", {{"path", path}}).body, nlohmann::json(path).dump());
  const auto imported = call("import_categories", {{"path", path}});
  EXPECT_TRUE(imported.body.ends_with(R"(],"dropped_reserved":[]})")) << imported.body;

  const auto reset = call("reset_categories_to_default", nlohmann::json::object());
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(nlohmann::json::parse(reset.body).size(), 9u);
}

TEST_F(ActivityRows, RulesAreTestedThroughTheTable) {
  const nlohmann::json rules = nlohmann::json::parse(
      R"json([{"field":"title","match_type":"regex","value":"^[\\pL\\pN ]{1,60} - Figma$"},
          {"field":"title","match_type":"regex","value":"(?<=x)"}])json");
  EXPECT_EQ(
      call("test_category_rules",
           {{"rules", rules}, {"app", "figma"}, {"title", "Design board - Figma"}, {"domain", ""}})
          .body,
      R"(["match","invalid"])");
  EXPECT_FALSE(call("test_category_rules", {{"rules", rules}, {"app", ""}, {"title", ""}}).ok());
}

TEST_F(ActivityRows, NotesThroughTheTable) {
  const auto added = call("add_note", {{"body", "hello"}, {"tags", {"a"}}, {"date", "2024-05-13"}});
  ASSERT_TRUE(added.ok()) << added.body;
  const int64_t id = std::stoll(added.body);
  EXPECT_EQ(call("update_note", {{"id", id}, {"body", nullptr}, {"tags", {"b", "c"}}}).body,
            "null");
  const auto listed = call("list_notes", {{"date", "2024-05-13"}});
  const auto notes = nlohmann::json::parse(listed.body);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["tags"], nlohmann::json({"b", "c"}));
  EXPECT_EQ(listed.body.substr(0, 6), R"([{"id")");
  EXPECT_EQ(call("add_note", {{"body", "\u3000"}}).body, "OTHER:メモを入力してください");
  EXPECT_EQ(call("delete_note", {{"id", id}}).body, "null");
  EXPECT_EQ(call("list_notes", {{"date", "2024-05-13"}}).body, "[]");
  EXPECT_FALSE(call("delete_note", {{"id", "1"}}).ok());
}

}  // namespace
}  // namespace km::ipc
