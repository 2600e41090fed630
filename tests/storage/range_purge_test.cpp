#include "storage/range_purge.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <limits>

#include "repo_fixture.h"
#include "storage/bucket_repo.h"
#include "storage/deletion_log.h"
#include "storage/event_repo.h"
#include "storage/input_metrics_repo.h"
#include "storage/note_repo.h"
#include "storage/report_repo.h"
#include "storage/settings_repo.h"
#include "storage/timer_repo.h"
#include "util/civil_date.h"

namespace km::storage {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using km::testing::query_int;
using km::testing::query_text;

// 2025-03-10 00:00 UTC; the tests run in UTC with the day starting at 04:00.
const int64_t kDay = util::days_from_civil({2025, 3, 10}) * 86400;
constexpr int64_t kHour = 3600;

class RangePurgeTest : public km::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    must(ensure_bucket(conn(), "kestrowmark-window_PC1", "currentwindow", "0"));
    must(ensure_bucket(conn(), "kestrowmark-afk_PC1", "afkstatus", "0"));
    must(ensure_bucket(conn(), "kestrowmark-window_PC2", "currentwindow", "0"));
    // A bucket whose id names this device under another type's prefix is not this device's.
    must(ensure_bucket(conn(), "kestrowmark-window_PC1x", "afkstatus", "0"));
  }

  void add_event(const std::string& bucket, int64_t start, int64_t end) {
    must(conn().run(
        "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, '{}')",
        bucket, start, end));
  }
  std::vector<EventSpan> spans(const std::string& bucket) {
    std::vector<EventSpan> out;
    for (const auto& e : must(events_of_bucket(conn(), bucket))) {
      out.push_back({e.starttime, e.endtime});
    }
    return out;
  }
  void add_report(const std::string& date, bool with_file = true) {
    must(save_daily_report(conn(), {date, "md", "m", 1}));
    if (with_file) write_file("reports/" + date + ".md");
  }
  void add_screenshot(int64_t captured_ms, const std::string& path) {
    must(conn().run(
        "INSERT INTO screenshots (captured_at, path, scope) VALUES (?1, ?2, 'active_window')",
        captured_ms, path));
  }
  std::vector<std::string> report_dates() { return must(list_report_dates_in_db(conn())); }

  km::testing::ScopedEnv device_{"COMPUTERNAME", "PC1"};
  km::testing::ScopedTimeZone zone_{"UTC"};
};

TEST_F(RangePurgeTest, BoundsAreCheckedUnlessEverythingGoes) {
  add_event("kestrowmark-window_PC1", 10, 20);
  auto neither = delete_range(conn(), data_dir(), std::nullopt, std::nullopt, false);
  ASSERT_FALSE(neither);
  EXPECT_EQ(app_error_to_ipc(neither.error()),
            "OTHER:範囲削除には from または to が必要です（全件削除は delete_all を使用）");
  auto equal = delete_range(conn(), data_dir(), 5, 5, false);
  ASSERT_FALSE(equal);
  EXPECT_EQ(app_error_to_ipc(equal.error()),
            "OTHER:範囲削除の from は to より前である必要があります（from >= to は不正）");
  EXPECT_EQ(spans("kestrowmark-window_PC1").size(), 1u);

  add_event("kestrowmark-window_PC2", 10, 20);
  add_report("2025-03-10");
  must(insert_input_metrics(conn(), {1, 2, 3, 4, 5}));
  must(start_timer_session(conn(), "t", std::nullopt, 5));
  EXPECT_EQ(must(delete_range(conn(), data_dir(), 9, 1, true)), 2);
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM events"), 0);
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM daily_reports"), 0);
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM input_metrics"), 0);
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM timer_sessions"), 0);
  EXPECT_FALSE(fs::exists(data_dir() / "reports/2025-03-10.md"));
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM buckets"), 4);
}

TEST_F(RangePurgeTest, OnlyToRemovesEverythingBeforeItOfThisDevice) {
  const int64_t to = kDay + 12 * kHour;
  add_event("kestrowmark-window_PC1", to - 50, to + 50);
  add_event("kestrowmark-afk_PC1", to - 500, to - 100);
  add_event("kestrowmark-window_PC2", to - 500, to - 100);
  add_event("kestrowmark-window_PC1x", to - 500, to - 100);
  must(insert_manual_note(conn(), to - 100, "kept", {}));
  must(record_generation_error(conn(), {"2025-03-10", "text_report", "m", 1}));
  must(insert_input_metrics(conn(), {(to - 10) * 1000, (to + 10) * 1000, 1, 1, 1}));
  must(insert_input_metrics(conn(), {to * 1000, (to + 10) * 1000, 1, 1, 1}));
  must(start_timer_session(conn(), "running", std::nullopt, to - 10));

  EXPECT_EQ(must(delete_range(conn(), data_dir(), std::nullopt, to, false)), 2);
  EXPECT_EQ(spans("kestrowmark-window_PC1"), (std::vector<EventSpan>{{to, to + 50}}));
  EXPECT_TRUE(spans("kestrowmark-afk_PC1").empty());
  EXPECT_EQ(spans("kestrowmark-window_PC2").size(), 1u);
  EXPECT_EQ(spans("kestrowmark-window_PC1x").size(), 1u);
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM manual_notes"), 1);
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM report_generation_errors"), 1);
  EXPECT_EQ(query_int(conn(), "SELECT min(started_at) FROM input_metrics"), to * 1000);
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM input_metrics"), 1);
  EXPECT_EQ(must(find_running_timer(conn())), std::nullopt);
}

TEST_F(RangePurgeTest, ReportsGoWhenTheirLogicalDayOverlapsTheRange) {
  struct Case {
    const char* name;
    int64_t from, to;
    std::vector<std::string> kept;
  };
  // Logical day of 2025-03-10: [03-10 04:00, 03-11 04:00).
  const Case cases[] = {
      {"day of 03-09 ends at from, 03-11 starts at to",
       kDay + 4 * kHour,
       kDay + 28 * kHour,
       {"2025-03-09", "2025-03-11"}},
      {"from inside the day of 03-09", kDay + 3 * kHour, kDay + 5 * kHour, {"2025-03-11"}},
  };
  for (const auto& c : cases) {
    for (const char* date : {"2025-03-09", "2025-03-10", "2025-03-11"}) add_report(date);
    must(delete_range(conn(), data_dir(), c.from, c.to, false));
    EXPECT_EQ(report_dates(), c.kept) << c.name;
    for (const char* date : {"2025-03-09", "2025-03-10", "2025-03-11"}) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), date) != c.kept.end();
      EXPECT_EQ(fs::exists(data_dir() / "reports" / (std::string(date) + ".md")), kept)
          << c.name << " " << date;
    }
    must(conn().execute("DELETE FROM daily_reports"));
  }
}

TEST_F(RangePurgeTest, AMissingReportFileIsNoError) {
  add_report("2025-03-10", /*with_file=*/false);
  must(delete_range(conn(), data_dir(), std::nullopt, kDay + 48 * kHour, false));
  EXPECT_TRUE(report_dates().empty());
}

// A stored report "date" that is not a date never becomes a file name: with "../" in it, it
// would name a file outside the reports folder.
TEST_F(RangePurgeTest, ReportTextsThatAreNotDatesNeverNameAFile) {
  add_report("not a date", false);
  must(save_daily_report(conn(), {"../kestrowmark.db", "md", "m", 1}));
  write_file("reports/not a date.md");
  must(delete_range(conn(), data_dir(), std::nullopt, kDay, false));
  EXPECT_EQ(report_dates(), (std::vector<std::string>{"../kestrowmark.db", "not a date"}));

  must(delete_range(conn(), data_dir(), std::nullopt, std::nullopt, true));
  EXPECT_TRUE(report_dates().empty());
  EXPECT_TRUE(fs::exists(data_dir() / "kestrowmark.db"));
  EXPECT_TRUE(fs::exists(data_dir() / "reports/not a date.md"));
}

TEST_F(RangePurgeTest, ScreenshotsByMillisecondBoundsWithTheirFiles) {
  const int64_t from = kDay;
  const int64_t to = kDay + kHour;
  add_screenshot(from * 1000, "screenshots/2025-03-09/a.webp");
  add_screenshot(to * 1000, "screenshots/2025-03-10/b.webp");
  write_file("screenshots/2025-03-09/a.webp");
  write_file("screenshots/2025-03-10/b.webp");
  must(delete_range(conn(), data_dir(), from, to, false));
  EXPECT_FALSE(fs::exists(data_dir() / "screenshots/2025-03-09/a.webp"));
  EXPECT_TRUE(fs::exists(data_dir() / "screenshots/2025-03-10/b.webp"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "screenshots/2025-03-09"));
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM screenshots"), 1);
  EXPECT_EQ(query_int(conn(), "SELECT captured_at FROM screenshots"), to * 1000);
}

// Only files inside the screenshots folder are removed; the rows of other paths still go.
TEST_F(RangePurgeTest, ScreenshotPathsOutsideTheirFolderAreLeftAlone) {
  write_file("notes.txt");
  write_file("screenshots/inside.webp");
  const char* paths[] = {"screenshots/../kestrowmark.db", "screenshots/x/../../notes.txt",
                         "screenshots", "screenshots/.", "../notes.txt"};
  for (const char* path : paths) add_screenshot(1000, path);
  add_screenshot(1000, (data_dir() / "notes.txt").string());
  add_screenshot(1000, "screenshots/x/../inside.webp");
  must(delete_range(conn(), data_dir(), std::nullopt, std::nullopt, true));
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM screenshots"), 0);
  EXPECT_TRUE(fs::exists(data_dir() / "kestrowmark.db"));
  EXPECT_TRUE(fs::exists(data_dir() / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "screenshots"));
  EXPECT_FALSE(fs::exists(data_dir() / "screenshots/inside.webp"));
}

TEST_F(RangePurgeTest, AScreenshotFileThatCannotBeRemovedKeepsEveryRow) {
  add_report("2025-03-09");
  add_event("kestrowmark-window_PC1", kDay - 100, kDay - 50);
  add_screenshot(1000, "screenshots/d/a.webp");
  add_screenshot(2000, "screenshots/d/blocked.webp");
  write_file("screenshots/d/a.webp");
  write_file("screenshots/d/blocked.webp/child");  // a folder where the image should be
  auto purged = delete_range(conn(), data_dir(), std::nullopt, kDay + 48 * kHour, false);
  ASSERT_FALSE(purged);
  const std::string message = app_error_message(purged.error());
  EXPECT_TRUE(message.starts_with("screenshot file remove failed \"")) << message;
  EXPECT_NE(message.find("blocked.webp\": "), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(data_dir() / "screenshots/d/a.webp"));
  EXPECT_FALSE(fs::exists(data_dir() / "reports/2025-03-09.md"));
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM screenshots"), 2);
  EXPECT_EQ(report_dates().size(), 1u);
  EXPECT_EQ(spans("kestrowmark-window_PC1").size(), 1u);
}

TEST_F(RangePurgeTest, ReportFilesThatCannotBeRemovedAreAllReportedAndKeepTheRows) {
  add_report("2025-03-08");
  add_report("2025-03-09", false);
  add_report("2025-03-10", false);
  write_file("reports/2025-03-09.md/child");
  write_file("reports/2025-03-10.md/child");
  auto purged = delete_range(conn(), data_dir(), std::nullopt, kDay + 48 * kHour, false);
  ASSERT_FALSE(purged);
  const std::string message = app_error_message(purged.error());
  EXPECT_TRUE(message.starts_with(
      "日報 Markdown の削除に失敗しました（DB は未削除のまま・再実行で再試行できます）: "));
  EXPECT_NE(message.find("2025-03-09.md: "), std::string::npos) << message;
  EXPECT_NE(message.find("; "), std::string::npos) << message;
  EXPECT_NE(message.find("2025-03-10.md: "), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(data_dir() / "reports/2025-03-08.md"));
  EXPECT_EQ(report_dates().size(), 3u);
}

TEST_F(RangePurgeTest, DirtyDaysOfThisDeviceWhenSyncIsOn) {
  struct Case {
    const char* name;
    const char* sync_enabled;
    std::vector<EventSpan> events;
    std::optional<std::string> dirty;
  };
  const int64_t from = kDay + 12 * kHour;  // 03-10 12:00
  const int64_t to = from + 48 * kHour;    // 03-12 12:00
  const Case cases[] = {
      {"one event over the whole range",
       "true",
       {{from - 99 * kHour, to + 99 * kHour}},
       R"(["2025-03-10","2025-03-11","2025-03-12"])"},
      {"sync off", "false", {{from - kHour, to + kHour}}, std::nullopt},
      {"sync not exactly true", "TRUE", {{from - kHour, to + kHour}}, std::nullopt},
      {"a zero-length event", "true", {{from + kHour, from + kHour}}, std::nullopt},
      {"an event before 04:00 counts for the day before",
       "true",
       {{kDay + 27 * kHour, kDay + 27 * kHour + 1}},
       R"(["2025-03-10"])"},
  };
  for (const auto& c : cases) {
    must(conn().execute("DELETE FROM events; DELETE FROM settings WHERE key = 'sync_dirty_days'"));
    must(set_setting(conn(), "sync_enabled", c.sync_enabled));
    for (const auto& e : c.events) add_event("kestrowmark-window_PC1", e.starttime, e.endtime);
    add_event("kestrowmark-window_PC2", from - 1000 * kHour, to);  // another device's
    must(delete_range(conn(), data_dir(), from, to, false));
    EXPECT_EQ(query_text(conn(), "SELECT value FROM settings WHERE key = 'sync_dirty_days'"),
              c.dirty)
        << c.name;
  }
}

// The marks are part of the purge's transaction: when they cannot be stored, the purge is
// undone instead of leaving other devices with records this one no longer has.
// Every deletion keeps what went of this device's records, whatever the state of sync: the
// stretch the deleted records covered (open below for a range without a lower bound), all three
// of its buckets. Deleting nothing keeps nothing; a stretch another holds whole is not kept twice.
TEST_F(RangePurgeTest, EveryDeletionIsKeptAsWhatWentWhateverTheStateOfSync) {
  const std::vector<std::string> own = {"kestrowmark-afk_PC1", "kestrowmark-web_PC1",
                                        "kestrowmark-window_PC1"};
  struct Step {
    std::optional<int64_t> from, to;
    bool all;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<std::optional<int64_t>, int64_t>> kept;  // from, to
  };
  const int64_t h9 = kDay + 9 * kHour, h10 = kDay + 10 * kHour, h12 = kDay + 12 * kHour;
  const Case cases[] = {
      {"a range, cut to the records", {{kDay, kDay + 20 * kHour, false}}, {{h9, h12}}},
      {"a part of a record", {{h10, kDay + 11 * kHour, false}}, {{h10, kDay + 11 * kHour}}},
      {"before a time", {{std::nullopt, h10, false}}, {{std::nullopt, h10}}},
      {"everything", {{std::nullopt, std::nullopt, true}}, {{h9, h12}}},
      {"where nothing is", {{kDay, h9, false}}, {}},
      {"a later purge holds an earlier one",
       {{std::nullopt, h10, false}, {std::nullopt, kDay + 11 * kHour, false}},
       {{std::nullopt, kDay + 11 * kHour}}},
      {"two apart",
       {{h9, h10, false}, {kDay + 11 * kHour, h12, false}},
       {{h9, h10}, {kDay + 11 * kHour, h12}}},
  };
  for (bool sync_on : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{}, sync {}", c.name, sync_on ? "on" : "off"));
      must(conn().execute("DELETE FROM events; DELETE FROM settings WHERE key = 'sync_deletions'"));
      must(set_setting(conn(), "sync_enabled", sync_on ? "true" : "false"));
      add_event("kestrowmark-window_PC1", h9, h12);
      add_event("kestrowmark-window_PC2", kDay, kDay + 20 * kHour);
      for (const Step& step : c.steps) {
        must(delete_range(conn(), data_dir(), step.from, step.to, step.all));
      }
      std::vector<std::pair<std::optional<int64_t>, int64_t>> kept;
      for (const Deletion& d : must(read_deletions(conn()))) {
        EXPECT_EQ(d.buckets, own);
        EXPECT_GT(d.at, 0);
        kept.emplace_back(d.from, d.to);
      }
      EXPECT_EQ(kept, c.kept);
    }
  }
}

// What an older version kept of a deletion of everything counts as one.
TEST_F(RangePurgeTest, AnOlderVersionsMarkOfEverythingDeletedIsADeletion) {
  must(set_setting(conn(), "sync_cleared_through", "5000"));
  const auto kept = must(read_deletions(conn()));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].from, std::nullopt);
  EXPECT_EQ(kept[0].to, 5000);
  EXPECT_EQ(deleted_stretches(kept, "kestrowmark-window_PC1"),
            (std::vector<EventSpan>{{std::numeric_limits<int64_t>::min(), 5000}}));
  EXPECT_TRUE(deleted_stretches(kept, "kestrowmark-window_PC2").empty());
}

TEST_F(RangePurgeTest, APurgeWhoseDirtyDaysCannotBeMarkedChangesNoRow) {
  must(set_setting(conn(), "sync_enabled", "true"));
  add_event("kestrowmark-window_PC1", kDay, kDay + kHour);
  add_report("2025-03-09", false);
  must(conn().execute(
      "CREATE TRIGGER refuse_marks BEFORE INSERT ON settings WHEN NEW.key = 'sync_dirty_days' "
      "BEGIN SELECT RAISE(ABORT, 'marks refused'); END"));
  auto purged = delete_range(conn(), data_dir(), std::nullopt, kDay + 48 * kHour, false);
  ASSERT_FALSE(purged);
  EXPECT_EQ(purged.error().kind, ErrorKind::Db);
  EXPECT_EQ(spans("kestrowmark-window_PC1"), (std::vector<EventSpan>{{kDay, kDay + kHour}}));
  EXPECT_EQ(report_dates().size(), 1u);
  EXPECT_FALSE(conn().in_transaction());
}

TEST(DayKeysBetween, KeysOfTheLogicalDaysTouched) {
  km::testing::ScopedTimeZone zone("UTC");
  EXPECT_TRUE(day_keys_between(kDay, kDay, "04:00").empty());
  EXPECT_TRUE(day_keys_between(kDay + 1, kDay, "04:00").empty());
  EXPECT_EQ(day_keys_between(kDay, kDay + 4 * kHour, "04:00"),
            (std::vector<std::string>{"2025-03-09"}));
  EXPECT_EQ(day_keys_between(kDay, kDay + 4 * kHour + 1, "04:00"),
            (std::vector<std::string>{"2025-03-09", "2025-03-10"}));
  auto many = day_keys_between(kDay, kDay + 20000 * 86400LL, "00:00");
  ASSERT_EQ(many.size(), 3661u);
  EXPECT_EQ(many.front(), "2025-03-10");
  EXPECT_EQ(many.back(), "2035-03-18");  // the 3660th day after the first
}

}  // namespace
}  // namespace km::storage
