#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/timer.h"
#include "control/log_retention.h"
#include "control/screenshot_retention.h"
#include "storage/bucket_repo.h"
#include "storage/report_repo.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "util/civil_date.h"

namespace km::control {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using nlohmann::json;

constexpr int64_t kHour = 3600;
constexpr int64_t kDaySecs = 86400;
// Midnight UTC of the day the clock shows; the tests run in UTC.
const int64_t kToday = util::days_from_civil({2025, 6, 15}) * kDaySecs;

class RetentionTest : public km::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    clock_.set_secs(kToday + 10 * kHour);
  }
  void add_report(const std::string& date) {
    auto guard = db().lock();
    must(storage::save_daily_report(guard.conn(), {date, "md", "m", 1}));
  }
  std::vector<std::string> report_dates() {
    auto guard = db().lock();
    return must(storage::list_report_dates_in_db(guard.conn()));
  }
  void add_event(int64_t start, int64_t end) {
    {
      auto guard = db().lock();
      must(storage::ensure_bucket(guard.conn(), "kestrowmark-window_PC1", "currentwindow", "0"));
    }
    sql("INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
        "('kestrowmark-window_PC1', " +
        std::to_string(start) + ", " + std::to_string(end) + ", '{}')");
  }
  void add_screenshot(int64_t captured_ms, const std::string& path, bool with_file = true) {
    sql("INSERT INTO screenshots (captured_at, path, scope) VALUES (" +
        std::to_string(captured_ms) + ", '" + path + "', 'active_window')");
    if (with_file) {
      fs::create_directories((data_dir() / path).parent_path());
      std::ofstream(data_dir() / path) << "x";
    }
  }
  std::optional<std::string> setting(const std::string& key) {
    return sql_text("SELECT value FROM settings WHERE key = '" + key + "'");
  }

  km::testing::ScopedTimeZone zone_{"UTC"};
  km::testing::ScopedEnv device_{"COMPUTERNAME", "PC1"};
  util::ManualClock clock_;
};

TEST_F(RetentionTest, DeleteLogsAnnouncesOnlyAChangedRunningTimer) {
  sql("INSERT INTO timer_sessions (start, end, tag, note, created_at) VALUES (500, NULL, 't', "
      "NULL, 500)");
  // The running session started after this range: it stays and nothing is announced.
  EXPECT_EQ(must(delete_logs(control(), std::nullopt, 400, std::nullopt)), 0);
  EXPECT_TRUE(events(control::kTimerChangedEvent).empty());
  // A failing call announces nothing either.
  EXPECT_FALSE(delete_logs(control(), std::nullopt, std::nullopt, false));
  EXPECT_TRUE(events(control::kTimerChangedEvent).empty());

  add_event(100, 900);
  EXPECT_EQ(must(delete_logs(control(), 400, 600, std::nullopt)), 1);
  EXPECT_EQ(events(control::kTimerChangedEvent), std::vector<json>{nullptr});
  EXPECT_EQ(tooltip(), "Kestrowmark");
}

TEST_F(RetentionTest, LogRetentionCutsAtTheLogicalDayStartMinusTheDays) {
  set("log_retention_enabled", "true");
  // Today's logical day starts at 04:00; the cutoff is 60 days before that.
  const int64_t cutoff = kToday + 4 * kHour - 60 * kDaySecs;
  add_report("2025-04-15");  // 61 days before: its day ends exactly at the cutoff
  add_report("2025-04-16");  // 60 days before
  add_event(cutoff - 10, cutoff + 10);
  EXPECT_EQ(must(purge_old_logs(control(), clock_)), 1);
  EXPECT_EQ(report_dates(), std::vector<std::string>{"2025-04-16"});
  EXPECT_EQ(sql_int("SELECT starttime FROM events"), cutoff);
  // delete_range never records the gate's key itself.
  EXPECT_EQ(setting("retention_last_purge"), std::nullopt);
}

// The question asked before retention is switched on: it must see each kind of record the
// purge would remove, and nothing from on the cutoff or of another device.
TEST_F(RetentionTest, PreviewSeesEveryKindOfRecordThePurgeWouldRemove) {
  const int64_t cutoff = kToday + 4 * kHour - 60 * kDaySecs;
  struct Case {
    const char* name;
    std::string insert;
    bool older;
  };
  const auto at = [](int64_t secs) { return std::to_string(secs); };
  const Case cases[] = {
      {"nothing", "SELECT 1", false},
      {"own event", "", true},
      {"event of another device",
       "INSERT INTO buckets VALUES ('kestrowmark-window_PC2', 'currentwindow', '0');"
       "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
       "('kestrowmark-window_PC2', 0, 10, '{}')",
       false},
      {"screenshot",
       "INSERT INTO screenshots (captured_at, path, scope) VALUES (" + at((cutoff - 1) * 1000) +
           ", 's.webp', 'active_window')",
       true},
      {"screenshot at the cutoff",
       "INSERT INTO screenshots (captured_at, path, scope) VALUES (" + at(cutoff * 1000) +
           ", 's.webp', 'active_window')",
       false},
      {"input count", "INSERT INTO input_metrics VALUES (1, 0, 1000, 1, 1, 1)", true},
      {"timer session",
       "INSERT INTO timer_sessions (start, end, tag, created_at) VALUES (" + at(cutoff - 5) +
           ", NULL, '', 0)",
       true},
      {"report", "INSERT INTO daily_reports VALUES ('2025-04-15', 'md', 'm', 1)", true},
      {"report of the cutoff day", "INSERT INTO daily_reports VALUES ('2025-04-16', 'md', 'm', 1)",
       false},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM events; DELETE FROM screenshots; DELETE FROM input_metrics;"
        "DELETE FROM timer_sessions; DELETE FROM daily_reports");
    if (c.insert.empty())
      add_event(cutoff - 1, cutoff + 100);
    else
      sql(c.insert);
    auto preview = must(preview_log_retention(control(), 60, clock_));
    EXPECT_EQ(preview.cutoff_date, "2025-04-16") << c.name;
    EXPECT_EQ(preview.has_older, c.older) << c.name;
  }
  EXPECT_FALSE(preview_log_retention(control(), 0, clock_));
}

TEST_F(RetentionTest, DayCountsBelowOneOrUnreadable) {
  struct Case {
    const char* days;
    bool purges;
  };
  const Case cases[] = {{"0", false}, {"-5", false}, {"abc", true}, {"+60", true}, {"60 ", true}};
  set("log_retention_enabled", "true");
  for (const auto& c : cases) {
    sql("DELETE FROM daily_reports; DELETE FROM settings WHERE key = 'retention_last_purge'");
    add_report("2025-01-01");
    set("log_retention_days", c.days);
    run_log_retention_if_due(control(), clock_);
    EXPECT_EQ(report_dates().empty(), c.purges) << c.days;
    EXPECT_EQ(setting("retention_last_purge"), "2025-06-15") << c.days;
  }
}

TEST_F(RetentionTest, LogRetentionRunsOncePerLogicalDayAndOnlyWhenOn) {
  add_report("2025-01-01");
  run_log_retention_if_due(control(), clock_);
  EXPECT_EQ(report_dates().size(), 1u);  // off by default
  EXPECT_EQ(setting("retention_last_purge"), std::nullopt);

  set("log_retention_enabled", "true");
  run_log_retention_if_due(control(), clock_);
  EXPECT_TRUE(report_dates().empty());
  add_report("2025-01-02");
  clock_.set_secs(kToday + 27 * kHour);  // 03:00 the next day: still the same logical day
  run_log_retention_if_due(control(), clock_);
  EXPECT_EQ(report_dates().size(), 1u);
  clock_.set_secs(kToday + 28 * kHour);  // 04:00: a new logical day
  run_log_retention_if_due(control(), clock_);
  EXPECT_TRUE(report_dates().empty());
  EXPECT_EQ(setting("retention_last_purge"), "2025-06-16");
}

TEST_F(RetentionTest, AFailedLogPurgeRecordsNothingAndIsRetried) {
  set("log_retention_enabled", "true");
  set("start_of_day", "later");  // the day's bounds cannot be computed
  add_report("2025-01-01");
  run_log_retention_if_due(control(), clock_);
  EXPECT_EQ(setting("retention_last_purge"), std::nullopt);
  EXPECT_EQ(report_dates().size(), 1u);
  set("start_of_day", "04:00");
  run_log_retention_if_due(control(), clock_);
  EXPECT_TRUE(report_dates().empty());
  EXPECT_EQ(setting("retention_last_purge"), "2025-06-15");
}

TEST_F(RetentionTest, RetentionThatRemovesTheRunningTimerAnnouncesIt) {
  set("log_retention_enabled", "true");
  sql("INSERT INTO timer_sessions (start, end, tag, note, created_at) VALUES (1000, NULL, 't', "
      "NULL, 1000)");
  run_log_retention_if_due(control(), clock_);
  EXPECT_EQ(sql_int("SELECT count(*) FROM timer_sessions"), 0);
  EXPECT_EQ(events(control::kTimerChangedEvent), std::vector<json>{nullptr});
}

TEST_F(RetentionTest, HugeDayCountsPurgeNothing) {
  set("log_retention_enabled", "true");
  set("log_retention_days", "200000000000000");
  add_report("2025-01-01");
  EXPECT_EQ(must(purge_old_logs(control(), clock_)), 0);
  EXPECT_EQ(report_dates().size(), 1u);

  set("screenshot_retention_days", "200000000000");
  add_screenshot(1000, "screenshots/d/old.webp");
  purge_screenshots_daily(control(), clock_);
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots"), 1);
}

TEST_F(RetentionTest, ScreenshotRetentionIsARollingWindowFromNow) {
  const int64_t now_ms = (kToday + 10 * kHour) * 1000;
  const int64_t cutoff = now_ms - 14 * kDaySecs * 1000;  // the default of 14 days
  add_screenshot(cutoff, "screenshots/a/at-cutoff.webp");
  add_screenshot(cutoff - 1, "screenshots/b/just-before.webp");
  add_screenshot(cutoff - 5, "screenshots/b/already-gone.webp", /*with_file=*/false);
  sql("DELETE FROM settings WHERE key = 'screenshot_retention_days'");
  km::testing::LogCapture logs;
  purge_screenshots_daily(control(), clock_);
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots"), 1);
  EXPECT_EQ(sql_int("SELECT captured_at FROM screenshots"), cutoff);
  EXPECT_TRUE(fs::exists(data_dir() / "screenshots/a/at-cutoff.webp"));
  EXPECT_FALSE(fs::exists(data_dir() / "screenshots/b/just-before.webp"));
  EXPECT_TRUE(logs.contains("screenshot purge: 2 件削除"));
  EXPECT_EQ(setting("screenshot_retention_last_purge"), "2025-06-15");
}

TEST_F(RetentionTest, ScreenshotRetentionOffWritesAndLogsNothing) {
  for (const char* days : {"0", "-3"}) {
    set("screenshot_retention_days", days);
    add_screenshot(1000, "screenshots/d/old.webp");
    km::testing::LogCapture logs;
    purge_screenshots_daily(control(), clock_);
    EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots"), 1) << days;
    EXPECT_EQ(setting("screenshot_retention_last_purge"), std::nullopt) << days;
    EXPECT_TRUE(logs.records().empty()) << days;
    sql("DELETE FROM screenshots");
  }
}

TEST_F(RetentionTest, ScreenshotRetentionOncePerLogicalDayAndSilentWhenNothingGoes) {
  km::testing::LogCapture logs;
  purge_screenshots_daily(control(), clock_);
  EXPECT_EQ(setting("screenshot_retention_last_purge"), "2025-06-15");
  EXPECT_TRUE(logs.records().empty());
  add_screenshot(1000, "screenshots/d/old.webp");
  purge_screenshots_daily(control(), clock_);
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots"), 1);
  clock_.set_secs(kToday + 28 * kHour);
  purge_screenshots_daily(control(), clock_);
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots"), 0);
}

TEST_F(RetentionTest, AScreenshotFileThatCannotBeRemovedKeepsEveryRowUntilTheNextCall) {
  add_screenshot(1000, "screenshots/d/a.webp");
  add_screenshot(2000, "screenshots/d/blocked.webp", /*with_file=*/false);
  fs::create_directories(data_dir() / "screenshots/d/blocked.webp/child");
  km::testing::LogCapture logs;
  purge_screenshots_daily(control(), clock_);
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots"), 2);
  EXPECT_FALSE(fs::exists(data_dir() / "screenshots/d/a.webp"));
  EXPECT_EQ(setting("screenshot_retention_last_purge"), std::nullopt);
  EXPECT_TRUE(logs.contains("screenshot purge 失敗: screenshot file remove failed \""));
  ASSERT_FALSE(logs.records().empty());
  EXPECT_EQ(logs.records()[0].target, "km::services::scheduler");

  fs::remove_all(data_dir() / "screenshots/d/blocked.webp");
  purge_screenshots_daily(control(), clock_);
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots"), 0);
  EXPECT_EQ(setting("screenshot_retention_last_purge"), "2025-06-15");
}

}  // namespace
}  // namespace km::control
