#include <gtest/gtest.h>

#include "commands/activity_fixture.h"
#include "commands/analytics_commands.h"

namespace km::commands {
namespace {

class ScreenshotsTest : public km::testing::ActivityDbTest {
 protected:
  void shot(int64_t captured_ms, const std::string& path, const std::string& scope,
            std::optional<int64_t> monitor, std::optional<std::string> analysis) {
    run("INSERT INTO screenshots (captured_at, path, scope, monitor, app, title, analysis, "
        "analyzed_at) VALUES (?1, ?2, ?3, ?4, 'editor', NULL, ?5, ?6)",
        captured_ms, path, scope, monitor, analysis,
        analysis ? std::optional<int64_t>(captured_ms + 5) : std::nullopt);
  }
  app::App app_{nullptr, data_dir()};
};

TEST_F(ScreenshotsTest, ListsTheLogicalDayWithFullPaths) {
  set("screenshot_enabled", "false");  // capture switched off: the day's images stay listed
  const int64_t before = at(2024, 5, 13, 3, 59) * 1000;
  const int64_t start = at(2024, 5, 13, 4) * 1000;
  shot(before, "screenshots/2024-05-12/" + std::to_string(before) + ".webp", "active_window",
       std::nullopt, std::nullopt);
  shot(start, "screenshots/2024-05-13/" + std::to_string(start) + "_mon1.webp", "all_monitors", 1,
       "writing a report");
  shot(start, "screenshots/2024-05-13/" + std::to_string(start) + "_mon0.webp", "all_monitors", 0,
       std::nullopt);

  auto items = km::testing::must(get_screenshots(app_, *db_, "2024-05-13"));
  ASSERT_EQ(items.size(), 2u);
  const std::string folder = data_dir().string() + "/screenshots/2024-05-13/";
  EXPECT_EQ(screenshot_item_json(items[0]).dump(),
            nlohmann::ordered_json({{"id", 2},
                                    {"captured_at", start},
                                    {"src", folder + std::to_string(start) + "_mon1.webp"},
                                    {"scope", "all_monitors"},
                                    {"monitor", 1},
                                    {"app", "editor"},
                                    {"title", nullptr},
                                    {"analysis", "writing a report"}})
                .dump());
  EXPECT_EQ(items[1].monitor, std::optional<int64_t>(0));
  EXPECT_EQ(items[1].analysis, std::nullopt);

  auto previous = km::testing::must(get_screenshots(app_, *db_, "2024-05-12"));
  ASSERT_EQ(previous.size(), 1u);
  EXPECT_EQ(previous[0].captured_at, before);
  EXPECT_EQ(previous[0].monitor, std::nullopt);
  EXPECT_EQ(previous[0].scope, "active_window");

  EXPECT_TRUE(km::testing::must(get_screenshots(app_, *db_, "2024-05-14")).empty());
}

TEST_F(ScreenshotsTest, RefusesABadDate) {
  auto result = get_screenshots(app_, *db_, "2024-13-01");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AppError::other("日付の形式が不正です: 2024-13-01"));
}

}  // namespace
}  // namespace km::commands
