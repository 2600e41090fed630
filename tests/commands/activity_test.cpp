#include "commands/activity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/activity_db.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "views/view_settings.h"

namespace km::commands {
namespace {

using km::testing::ActivityDb;
using km::testing::must;
using km::testing::utc_secs;

constexpr const char* kDevice = "testpc";

std::string golden(const char* name) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
  return content;
}

int64_t at(int hour, int minute) { return utc_secs(2024, 6, 10, hour, minute); }

class ActivityCommandTest : public ::testing::Test {
 protected:
  ActivityCommandTest() : zone_("UTC"), device_("COMPUTERNAME", kDevice) {}

  // A small day: two window events, a page inside the first, away time, two notes.
  void small_day(ActivityDb& db) {
    db.add_device(kDevice);
    db.set_categories(
        R"([{"path":["仕事","開発"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#3B82F6","weight":2},)"
        R"({"path":["Web"],"rules":[{"field":"domain","match_type":"contains","value":"example"}],"color":"#EC4899","weight":null}])");
    db.set_setting("min_event_duration", "30");
    db.add_event(ActivityDb::window_bucket(kDevice), at(9, 0), at(9, 30),
                 km::testing::window_data("code", "main.cpp — 編集"));
    db.add_event(ActivityDb::window_bucket(kDevice), at(9, 30), at(9, 40),
                 R"({"app":"x","app":"y","title":"dup"})");
    db.add_event(ActivityDb::web_bucket(kDevice), at(9, 10), at(9, 20),
                 km::testing::web_data("docs.example", "Guide \"quoted\""));
    db.add_event(ActivityDb::afk_bucket(kDevice), at(9, 0), at(9, 25),
                 km::testing::afk_data("not-afk"));
    db.add_event(ActivityDb::afk_bucket(kDevice), at(9, 25), at(9, 40),
                 km::testing::afk_data("afk"));
    db.add_note(at(9, 30), "メモ #tag", R"(["tag"])");
    db.add_note(at(8, 0), "early", std::nullopt);
  }

  km::testing::ScopedTimeZone zone_;
  km::testing::ScopedEnv device_;
  util::ManualClock clock_{utc_secs(2024, 6, 10, 12, 0) * 1000};
};

TEST_F(ActivityCommandTest, TimelineAndDashboardMatchGoldenJson) {
  ActivityDb activity;
  small_day(activity);
  app::Db db(activity.release());
  auto timeline = must(get_timeline(db, "2024-06-10", clock_));
  EXPECT_EQ(timeline_json(timeline).dump(), golden("timeline.json"));
  auto dashboard = must(get_dashboard(db, "2024-06-10", clock_));
  EXPECT_EQ(dashboard_json(dashboard).dump(), golden("dashboard.json"));
  // The conversion the command encoder uses writes the same text.
  EXPECT_EQ(nlohmann::ordered_json(timeline).dump(), golden("timeline.json"));
  EXPECT_EQ(nlohmann::ordered_json(dashboard).dump(), golden("dashboard.json"));
}

TEST_F(ActivityCommandTest, EmptyDayGivesEmptyListsAndTheAskedDate) {
  ActivityDb activity;
  activity.set_categories("[]");
  app::Db db(activity.release());
  EXPECT_EQ(timeline_json(must(get_timeline(db, "2024-06-10", clock_))).dump(),
            R"({"items":[],"min_event_duration":0,"afk":[]})");
  EXPECT_EQ(dashboard_json(must(get_dashboard(db, "2024-06-10", clock_))).dump(),
            R"({"date":"2024-06-10","total_active":0,"total_span":0,"event_count":0,)"
            R"("by_category":[],"by_app":[],"by_title":[]})");
}

TEST_F(ActivityCommandTest, BadDatesAndStartOfDayFailWithTheDayError) {
  ActivityDb activity;
  activity.set_categories("[]");
  activity.set_setting("start_of_day", "");
  app::Db db(activity.release());
  auto empty_start = get_timeline(db, "2024-06-10", clock_);
  ASSERT_FALSE(empty_start);
  EXPECT_EQ(app_error_code(empty_start.error()), "OTHER");
  {
    auto guard = db.lock();
    must(guard->run("DELETE FROM settings WHERE key = 'start_of_day'"));
  }
  auto bad_month = get_dashboard(db, "2024-13-01", clock_);
  ASSERT_FALSE(bad_month);
  EXPECT_EQ(app_error_to_ipc(bad_month.error()), "OTHER:日付の形式が不正です: 2024-13-01");
  // The lock was released on every path.
  EXPECT_TRUE(get_dashboard(db, "2024-06-10", clock_));
}

TEST(ViewSettings, ReadRules) {
  struct Case {
    std::optional<const char*> stored;
    int64_t expected;
  };
  const Case durations[] = {
      {std::nullopt, 0},
      {"30", 30},
      {"+30", 30},
      {"-5", -5},
      {" 30", 0},
      {"30s", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-1", 0},
      {"1.5", 0},
      {"30 ", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"12345678901234567890", 0},
      {"007", 7},
  };
  for (const auto& c : durations) {
    ActivityDb activity;
    if (c.stored) {
      activity.set_setting("min_event_duration", *c.stored);
    } else {
      activity.delete_setting("min_event_duration");
    }
    auto settings = must(views::read_view_settings(activity.conn()));
    EXPECT_EQ(settings.min_event_duration, c.expected) << c.stored.value_or("(absent)");
  }
  const std::pair<std::optional<const char*>, bool> shots[] = {
      {std::nullopt, false}, {"true", true}, {"True", false}, {"1", false}, {"true ", false}};
  for (const auto& [stored, expected] : shots) {
    ActivityDb activity;
    if (stored) {
      activity.set_setting("screenshot_enabled", *stored);
    } else {
      activity.delete_setting("screenshot_enabled");
    }
    EXPECT_EQ(must(views::read_view_settings(activity.conn())).screenshot_enabled, expected)
        << stored.value_or("(absent)");
  }
  ActivityDb activity;
  activity.delete_setting("start_of_day");
  EXPECT_EQ(must(views::read_view_settings(activity.conn())).start_of_day, "04:00");
  activity.set_setting("start_of_day", "xx");
  EXPECT_EQ(must(views::read_view_settings(activity.conn())).start_of_day, "xx");
}

}  // namespace
}  // namespace km::commands
