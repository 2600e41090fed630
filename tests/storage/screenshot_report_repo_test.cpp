#include <gtest/gtest.h>

#include "repo_fixture.h"
#include "storage/report_repo.h"
#include "storage/screenshot_repo.h"

namespace km::storage {
namespace {

using km::testing::must;
using km::testing::query_int;

class ScreenshotRepoTest : public km::testing::RepoTest {
 protected:
  int64_t add(int64_t captured_at) {
    must(conn().run(
        "INSERT INTO screenshots (captured_at, path, scope, monitor, app, title) VALUES (?1, ?2, "
        "'active_window', NULL, 'app', NULL)",
        captured_at, "screenshots/d/" + std::to_string(captured_at) + ".webp"));
    return conn().last_insert_rowid();
  }
  static std::vector<int64_t> times(const std::vector<ScreenshotRecord>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(r.captured_at);
    return out;
  }
};

TEST_F(ScreenshotRepoTest, RangesAreHalfOpen) {
  add(1999);
  add(999);
  add(1000);
  EXPECT_EQ(times(must(screenshots_in_range(conn(), 1000, 2000))),
            (std::vector<int64_t>{1000, 1999}));
  EXPECT_EQ(times(must(screenshots_before(conn(), 1000))), (std::vector<int64_t>{999}));
  EXPECT_TRUE(must(screenshots_in_range(conn(), 2000, 1000)).empty());
  EXPECT_EQ(must(delete_screenshots_range(conn(), 1000, 2000)), 2);
  EXPECT_EQ(must(delete_all_screenshots(conn())), 1);
}

TEST_F(ScreenshotRepoTest, RowsReadWithTheirOptionalColumns) {
  const int64_t id = add(5);
  must(set_screenshot_analysis(conn(), id, "a desk", 77));
  must(set_screenshot_analysis(conn(), id + 100, "gone", 78));
  auto rows = must(screenshots_before(conn(), 10));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (ScreenshotRecord{id, 5, "screenshots/d/5.webp", "active_window", std::nullopt,
                                       "app", std::nullopt, "a desk", 77}));
}

TEST_F(ScreenshotRepoTest, RowDeletesCountEachRowOnce) {
  const int64_t a = add(1);
  const int64_t b = add(2);
  const int64_t ids[] = {a, b, a, b + 10};
  EXPECT_EQ(must(delete_screenshot_rows(conn(), ids)), 2);
  EXPECT_EQ(must(delete_screenshot_rows(conn(), {})), 0);
}

using ReportRepoTest = km::testing::RepoTest;

TEST_F(ReportRepoTest, SaveReplacesInPlaceAndDatesListInOrder) {
  EXPECT_EQ(must(find_daily_report(conn(), "2025-03-01")), std::nullopt);
  must(save_daily_report(conn(), {"2025-03-02", "old", "m1", 1}));
  must(save_daily_report(conn(), {"2025-03-01", "first", "m1", 2}));
  must(save_daily_report(conn(), {"2025-03-02", "new", "m2", 3}));
  EXPECT_EQ(must(find_daily_report(conn(), "2025-03-02")),
            (DailyReport{"2025-03-02", "new", "m2", 3}));
  EXPECT_EQ(must(list_report_dates_in_db(conn())),
            (std::vector<std::string>{"2025-03-01", "2025-03-02"}));
  const std::string twice[] = {"2025-03-01", "2025-03-01"};
  EXPECT_EQ(must(delete_daily_reports(conn(), twice)), 1);
  EXPECT_EQ(must(delete_daily_reports(conn(), {})), 0);
}

TEST_F(ReportRepoTest, GenerationErrorsKeepOneRowPerDate) {
  EXPECT_EQ(must(get_generation_error(conn(), "2025-03-01")), std::nullopt);
  must(record_generation_error(conn(), {"2025-03-01", "text_report", "first", 1}));
  must(record_generation_error(conn(), {"2025-03-01", "other", "second", 2}));
  EXPECT_EQ(must(get_generation_error(conn(), "2025-03-01")),
            (ReportGenerationError{"2025-03-01", "other", "second", 2}));
  EXPECT_EQ(query_int(conn(), "SELECT count(*) FROM report_generation_errors"), 1);
  must(clear_generation_error(conn(), "2025-03-01"));
  must(clear_generation_error(conn(), "2025-03-01"));
  EXPECT_EQ(must(get_generation_error(conn(), "2025-03-01")), std::nullopt);
}

TEST_F(ReportRepoTest, AReportWhoseMarkdownIsNotTextFailsTheRead) {
  must(conn().execute(
      "INSERT INTO daily_reports (date, markdown, model, generated_at) VALUES ('d', x'01', 'm', "
      "1)"));
  auto read = find_daily_report(conn(), "d");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::Db);
}

TEST_F(ScreenshotRepoTest, InsertedRowsReadBackWithTheirOptionalColumns) {
  const NewScreenshot rows[] = {
      {10, "screenshots/d/10.webp", "active_window", std::nullopt, "editor", "notes.txt"},
      {20, "screenshots/d/20_mon1.webp", "all_monitors", 1, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) must(insert_screenshot(conn(), row));
  const auto stored = must(screenshots_before(conn(), 100));
  ASSERT_EQ(stored.size(), 2u);
  for (size_t i = 0; i < stored.size(); ++i) {
    const NewScreenshot& row = rows[i];
    EXPECT_EQ(stored[i],
              (ScreenshotRecord{stored[i].id, row.captured_at, row.path, row.scope, row.monitor,
                                row.app, row.title, std::nullopt, std::nullopt}));
  }
  EXPECT_NE(stored[0].id, stored[1].id);
}

// A program whose file name is Latin-1 ("caf\xE9"), as earlier versions stored it in the row.
TEST_F(ScreenshotRepoTest, TextsThatAreNotUtf8AreStoredAndRepairedAsUtf8) {
  const std::string replaced = "caf\xEF\xBF\xBD";
  must(insert_screenshot(conn(), {10, "screenshots/d/10.webp", "active_window", std::nullopt,
                                  "caf\xE9", "menu \xFF"}));
  auto stored = must(screenshots_before(conn(), 100));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].app, replaced);
  EXPECT_EQ(stored[0].title, "menu \xEF\xBF\xBD");

  must(conn().execute(
      "INSERT INTO screenshots (captured_at, path, scope, monitor, app, title) VALUES "
      "(20, 'screenshots/d/20.webp', 'active_window', NULL, CAST(x'636166E9' AS TEXT), 'Menu'), "
      "(30, 'screenshots/d/30.webp', 'active_window', NULL, NULL, NULL)"));
  auto strict = screenshots_before(conn(), 100);
  ASSERT_FALSE(strict) << "the strict reader refuses the raw bytes";
  EXPECT_EQ(strict.error().kind, ErrorKind::Db);

  EXPECT_EQ(must(repair_screenshot_texts(conn())), 1);
  stored = must(screenshots_before(conn(), 100));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].app, replaced);
  EXPECT_EQ(stored[1].title, "Menu");
  EXPECT_EQ(stored[2].app, std::nullopt);
  EXPECT_EQ(must(repair_screenshot_texts(conn())), 0);
}

}  // namespace
}  // namespace km::storage
