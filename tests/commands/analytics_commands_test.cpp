#include "commands/analytics_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/activity_fixture.h"
#include "support/temp_dir.h"
#include "views/view_json.h"

namespace km::commands {
namespace {

using km::testing::ActivityDbTest;
using views::KeySeconds;

using km::testing::slurp;

class AnalyticsTest : public ActivityDbTest {
 protected:
  void SetUp() override {
    ActivityDbTest::SetUp();
    clock_.set_secs(at(2024, 6, 1, 12));
  }

  // Two devices on Monday 2024-05-13, 10:00-11:00 each: alpha writes a report (Work), beta
  // chats (Chat) in the same application; beta chats again on Tuesday for 30 minutes.
  void two_devices() {
    device("alpha");
    device("beta");
    active_window("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 11), "editor", "report.txt");
    active_window("beta", at(2024, 5, 13, 10), at(2024, 5, 13, 11), "editor", "chat log");
    active_window("beta", at(2024, 5, 14, 9), at(2024, 5, 14, 9, 30), "editor", "chat log");
  }

  views::Analytics analytics(const std::string& period, const std::string& date,
                             std::optional<std::string> scope = std::nullopt) {
    return km::testing::must(get_analytics(*db_, period, date, scope, clock_));
  }
};

TEST_F(AnalyticsTest, TwoDevicesMergeIntoOneDay) {
  two_devices();
  const auto day = analytics("day", "2024-05-13");
  EXPECT_EQ(day.start_date, "2024-05-13");
  EXPECT_EQ(day.end_date, "2024-05-13");
  EXPECT_EQ(day.total_active, 7200);
  EXPECT_EQ(day.total_span, 7200);
  EXPECT_EQ(day.event_count, 2);
  EXPECT_EQ(day.record_days, 1);
  EXPECT_EQ(day.by_category,
            (std::vector<KeySeconds>{{"Chat", 3600, "#333333"}, {"Work", 3600, "#111111"}}));
  // The same application carries each device's colour; the lower window bucket id comes first.
  EXPECT_EQ(day.by_app, (std::vector<KeySeconds>{{"editor", 7200, "#111111"}}));
  EXPECT_EQ(day.by_title, (std::vector<KeySeconds>{{"chat log", 3600, "#333333"},
                                                   {"report.txt", 3600, "#111111"}}));
  // Work 3600 s at weight 1 and Chat 3600 s at weight 0.
  ASSERT_TRUE(day.score.has_value());
  EXPECT_FLOAT_EQ(*day.score, 0.5f);
  EXPECT_EQ(day.score_population_seconds, 7200);
  ASSERT_EQ(day.score_breakdown.size(), 2u);
  EXPECT_EQ(day.score_breakdown[0].weight, std::optional<int8_t>(0));

  // Hourly buckets of both devices merged: 04:00 to 04:00, the 10:00 bucket holding both.
  ASSERT_EQ(day.buckets.size(), 24u);
  EXPECT_EQ(day.buckets.front().start, at(2024, 5, 13, 4));
  const auto& ten = day.buckets[6];
  EXPECT_EQ(ten.start, at(2024, 5, 13, 10));
  EXPECT_EQ(ten.by_category, day.by_category);
  EXPECT_EQ(ten.population_seconds, 7200);
  EXPECT_TRUE(day.buckets[7].by_category.empty());
  EXPECT_FALSE(day.buckets[7].score.has_value());
}

TEST_F(AnalyticsTest, TwoDevicesMergeIntoOneWeek) {
  two_devices();
  const auto week = analytics("week", "2024-05-15");
  EXPECT_EQ(week.start_date, "2024-05-13");
  EXPECT_EQ(week.end_date, "2024-05-19");
  EXPECT_EQ(week.total_active, 9000);
  EXPECT_EQ(week.event_count, 3);
  EXPECT_EQ(week.record_days, 2);
  EXPECT_EQ(week.by_category,
            (std::vector<KeySeconds>{{"Chat", 5400, "#333333"}, {"Work", 3600, "#111111"}}));
  // Tuesday's rows are beta's alone, but the colour met first (Monday, alpha) is kept.
  EXPECT_EQ(week.by_app, (std::vector<KeySeconds>{{"editor", 9000, "#111111"}}));

  // One bucket per day, days without activity included.
  ASSERT_EQ(week.buckets.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(week.buckets[i].start, at(2024, 5, 13 + static_cast<unsigned>(i), 4));
  }
  EXPECT_EQ(week.buckets[1].by_category, (std::vector<KeySeconds>{{"Chat", 1800, "#333333"}}));
  EXPECT_EQ(week.buckets[1].score, std::optional<float>(0.0f));
  EXPECT_TRUE(week.buckets[2].by_category.empty());
  EXPECT_EQ(week.buckets[2].population_seconds, 0);
}

TEST_F(AnalyticsTest, WeekInProgressStopsAtLogicalToday) {
  two_devices();
  // 03:00 on Wednesday is still Tuesday's logical day.
  clock_.set_secs(at(2024, 5, 15, 3));
  const auto week = analytics("week", "2024-05-15");
  EXPECT_EQ(week.start_date, "2024-05-13");
  EXPECT_EQ(week.end_date, "2024-05-14");
  EXPECT_EQ(week.buckets.size(), 2u);
  EXPECT_EQ(week.total_active, 9000);

  clock_.set_secs(at(2024, 5, 15, 4));
  EXPECT_EQ(analytics("week", "2024-05-15").end_date, "2024-05-15");
}

TEST_F(AnalyticsTest, LeapFebruaryHasTwentyNineDailyBuckets) {
  device("alpha");
  active_window("alpha", at(2024, 2, 29, 22), at(2024, 2, 29, 23), "editor", "report");
  // 02:00 on 1 March still belongs to the logical 29 February.
  active_window("alpha", at(2024, 3, 1, 2), at(2024, 3, 1, 3), "editor", "report");
  const auto month = analytics("month", "2024-02-10");
  EXPECT_EQ(month.start_date, "2024-02-01");
  EXPECT_EQ(month.end_date, "2024-02-29");
  ASSERT_EQ(month.buckets.size(), 29u);
  EXPECT_EQ(month.buckets.back().start, at(2024, 2, 29, 4));
  EXPECT_EQ(month.buckets.back().population_seconds, 7200);
  EXPECT_EQ(month.total_active, 7200);
  EXPECT_EQ(month.record_days, 1);
}

TEST_F(AnalyticsTest, ThisDeviceScopeKeepsThisComputersBuckets) {
  km::testing::ScopedEnv name("COMPUTERNAME", "beta");
  two_devices();
  // A third device without a web bucket still counts for all devices.
  device("gamma", true, false);
  active_window("gamma", at(2024, 5, 13, 12), at(2024, 5, 13, 12, 10), "shell", "build");

  const auto all = analytics("day", "2024-05-13", "all");
  EXPECT_EQ(all.total_active, 7800);
  EXPECT_EQ(analytics("day", "2024-05-13").total_active, 7800);
  EXPECT_EQ(analytics("day", "2024-05-13", "anything").total_active, 7800);

  const auto mine = analytics("day", "2024-05-13", "this_device");
  EXPECT_EQ(mine.total_active, 3600);
  EXPECT_EQ(mine.by_app, (std::vector<KeySeconds>{{"editor", 3600, "#333333"}}));
}

TEST_F(AnalyticsTest, TimerTagsOfThePeriodIgnoreTheScope) {
  clock_.set_secs(at(2024, 5, 13, 12));
  timer(at(2024, 5, 13, 10), std::nullopt, "focus");  // still running: two hours so far
  timer(at(2024, 5, 13, 5), at(2024, 5, 13, 5, 10), "");
  timer(at(2024, 5, 12, 3), at(2024, 5, 12, 3, 30), "before the day");
  const auto day = analytics("day", "2024-05-13", "this_device");
  EXPECT_EQ(day.by_timer_tag,
            (std::vector<KeySeconds>{{"focus", 7200, std::nullopt}, {"", 600, std::nullopt}}));
}

TEST_F(AnalyticsTest, PeriodAfterTodayIsEmpty) {
  two_devices();
  const auto future = analytics("week", "2024-07-01");
  EXPECT_EQ(views::analytics_json(future).dump(),
            R"({"period":"week","start_date":"","end_date":"","total_active":0,"total_span":0,)"
            R"("event_count":0,"record_days":0,"by_category":[],"by_app":[],"by_title":[],)"
            R"("by_domain":[],"score":null,"score_population_seconds":0,"score_breakdown":[],)"
            R"("buckets":[],"by_timer_tag":[]})");
}

TEST_F(AnalyticsTest, DayWithoutDevicesStillHasItsHours) {
  const auto day = analytics("day", "2024-05-13");
  ASSERT_EQ(day.buckets.size(), 24u);
  for (const auto& bucket : day.buckets) {
    EXPECT_TRUE(bucket.by_category.empty());
    EXPECT_EQ(bucket.population_seconds, 0);
  }
  EXPECT_FALSE(day.score.has_value());
}

TEST_F(AnalyticsTest, RefusesBadPeriodAndDate) {
  struct Case {
    const char* period;
    const char* date;
    const char* ipc;
  };
  const Case cases[] = {
      {"Week", "2024-05-15", "OTHER:period が不正です: Week"},
      {"day", "2024-02-30", "OTHER:日付の形式が不正です: 2024-02-30"},
  };
  for (const auto& c : cases) {
    auto result = get_analytics(*db_, c.period, c.date, std::nullopt, clock_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(app_error_to_ipc(result.error()), c.ipc);
  }
}

TEST_F(AnalyticsTest, DomainsAndTheirColours) {
  device("alpha");
  active_window("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 11), "browser", "Watch");
  page("alpha", at(2024, 5, 13, 10, 30), at(2024, 5, 13, 11), "video.example", "Watch");
  const auto day = analytics("day", "2024-05-13");
  EXPECT_EQ(day.by_domain, (std::vector<KeySeconds>{{"video.example", 1800, "#222222"}}));
  EXPECT_EQ(day.by_category,
            (std::vector<KeySeconds>{{"Fun", 1800, "#222222"}, {"未分類", 1800, "#6B7280"}}));
}

TEST_F(AnalyticsTest, OverlappingPresentEventsNeverExceedTheRecordedTime) {
  device("alpha");
  active_window("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 11), "editor", "report");
  event("kestrowmark-afk_alpha", at(2024, 5, 13, 10, 30), at(2024, 5, 13, 11, 30),
        R"({"status":"not-afk"})");
  event("kestrowmark-window_alpha", at(2024, 5, 13, 11), at(2024, 5, 13, 11, 40),
        R"({"app":"editor","title":"chat"})");
  page("alpha", at(2024, 5, 13, 10, 40), at(2024, 5, 13, 11, 20), "video.example", "Watch");

  for (const char* period : {"day", "week", "month"}) {
    SCOPED_TRACE(period);
    const auto result = analytics(period, "2024-05-13");
    EXPECT_EQ(result.total_span, 6000);
    EXPECT_EQ(result.total_active, 5400);
    EXPECT_EQ(result.by_category,
              (std::vector<KeySeconds>{{"Work", 3600, "#111111"}, {"Chat", 1800, "#333333"}}));
    EXPECT_EQ(result.by_domain, (std::vector<KeySeconds>{{"video.example", 2400, "#222222"}}));
  }
}

// ---- CSV export ----

class AnalyticsCsvTest : public AnalyticsTest {
 protected:
  std::string target(const std::string& name) { return (data_dir() / name).string(); }
};

TEST_F(AnalyticsCsvTest, EmptyExportIsBomAndHeader) {
  const std::string path = target("empty.csv");
  auto result = export_analytics_csv(*db_, "day", "2024-05-13", std::nullopt, path, clock_);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, path);
  EXPECT_EQ(slurp(path), "\xEF\xBB\xBFsection,key,seconds\r\n");
  EXPECT_EQ(slurp(path).size(), 24u);
}

TEST_F(AnalyticsCsvTest, WritesSectionsInOrderWithQuotedKeys) {
  device("alpha");
  active_window("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 11), "editor",
                "report \"Q2\", draft");
  active_window("alpha", at(2024, 5, 13, 11), at(2024, 5, 13, 11, 30), "term", "line\nfeed");
  active_window("alpha", at(2024, 5, 13, 12), at(2024, 5, 13, 12, 10), "term", "carriage\rreturn");
  page("alpha", at(2024, 5, 13, 12), at(2024, 5, 13, 12, 5), "docs.example", "x");

  const std::string path = target("week.CSV");
  ASSERT_TRUE(export_analytics_csv(*db_, "week", "2024-05-13", "all", path, clock_));
  EXPECT_EQ(slurp(path),
            "\xEF\xBB\xBF"
            "section,key,seconds\r\n"
            "category,Work,3600\r\n"
            "category,未分類,2400\r\n"
            "app,editor,3600\r\n"
            "app,term,2400\r\n"
            "title,\"report \"\"Q2\"\", draft\",3600\r\n"
            "title,\"line\nfeed\",1800\r\n"
            "title,\"carriage\rreturn\",600\r\n"
            "domain,docs.example,300\r\n");
}

TEST_F(AnalyticsCsvTest, PageTitlesAreWrittenAsTextNotFormulas) {
  device("alpha");
  active_window("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 10, 10), "browser",
                "=HYPERLINK(\"http://example.invalid/?q=\"&A1,\"open\")");
  page("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 10, 10), "-dash.example", "x");

  const std::string path = target("day.csv");
  ASSERT_TRUE(export_analytics_csv(*db_, "day", "2024-05-13", std::nullopt, path, clock_));
  EXPECT_EQ(slurp(path),
            "\xEF\xBB\xBF"
            "section,key,seconds\r\n"
            "category,未分類,600\r\n"
            "app,browser,600\r\n"
            "title,\"'=HYPERLINK(\"\"http://example.invalid/?q=\"\"&A1,\"\"open\"\")\",600\r\n"
            "domain,'-dash.example,600\r\n");
}

TEST_F(AnalyticsCsvTest, PathIsCheckedBeforeAnythingElse) {
  struct Case {
    std::string path;
    std::string period;
    std::string message;
  };
  const Case cases[] = {
      {"report.csv", "nonsense", "絶対パスを指定してください: report.csv"},
      {target("report.txt"), "nonsense",
       "許可されていないファイル形式です（許可: csv）: " + target("report.txt")},
      {target("report.csv"), "Week", "period が不正です: Week"},
  };
  for (const auto& c : cases) {
    auto result = export_analytics_csv(*db_, c.period, "2024-05-13", std::nullopt, c.path, clock_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AppError::other(c.message));
  }
  EXPECT_FALSE(std::filesystem::exists(target("report.csv")));
}

TEST_F(AnalyticsCsvTest, ReplacesAPreviousFileAndReportsAMissingFolder) {
  const std::string path = target("out.csv");
  { std::ofstream(path) << "old export with more bytes than the new one has"; }
  ASSERT_TRUE(export_analytics_csv(*db_, "day", "2024-05-13", std::nullopt, path, clock_));
  EXPECT_EQ(slurp(path), "\xEF\xBB\xBFsection,key,seconds\r\n");

  auto missing = export_analytics_csv(*db_, "day", "2024-05-13", std::nullopt,
                                      target("missing/out.csv"), clock_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::other("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace km::commands
