// The stored report (row and file), its commands, and the generation slot with its events.
#include "reports/report_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "commands/stored_reports.h"
#include "reports/generation.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"

namespace km::reports {
namespace {

using km::testing::must;

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ReportStore : public km::testing::AppTest {};

TEST_F(ReportStore, SavingTwiceKeepsOneRowAndTheLatestFile) {
  {
    auto guard = db().lock();
    must(save_report(guard.conn(), data_dir(), "2026-03-14", "first", "m1", 1));
    EXPECT_EQ(must(save_report(guard.conn(), data_dir(), "2026-03-14", "# second\n", "m2", 2)),
              (storage::DailyReport{"2026-03-14", "# second\n", "m2", 2}));
  }
  EXPECT_EQ(sql_int("SELECT count(*) FROM daily_reports"), 1);
  EXPECT_EQ(read(data_dir() / "reports" / "2026-03-14.md"), "# second\n");
  EXPECT_EQ(must(commands::get_report(db(), "2026-03-14")),
            (storage::DailyReport{"2026-03-14", "# second\n", "m2", 2}));
  EXPECT_EQ(must(commands::list_report_dates(db())), std::vector<std::string>{"2026-03-14"});
  EXPECT_EQ(must(commands::get_report(db(), "2026-03-15")), std::nullopt);
  EXPECT_EQ(must(commands::get_report_error(db(), "2026-03-15")), std::nullopt);
}

TEST_F(ReportStore, OnlyACanonicalDateNamesTheFile) {
  for (const char* date : {"2026-3-14", "../2026-03-14", "2026-03-14/x", "2026-02-30", "",
                           "2026-03-14.md", "+2026-03-1"}) {
    auto written = write_report_markdown(data_dir(), date, "x");
    ASSERT_FALSE(written) << date;
    EXPECT_EQ(written.error().kind, ErrorKind::Other);
  }
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "reports" / "2026-03-14.md"));
  EXPECT_EQ(must(write_report_markdown(data_dir(), "2026-03-14", "x")),
            data_dir() / "reports" / "2026-03-14.md");
}

TEST_F(ReportStore, AFailedFileWriteKeepsTheNewRow) {
  std::filesystem::create_directories(data_dir() / "reports" / "2026-03-14.md");
  {
    auto guard = db().lock();
    auto saved = save_report(guard.conn(), data_dir(), "2026-03-14", "text", "m", 5);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Other);
  }
  EXPECT_EQ(must(commands::get_report(db(), "2026-03-14"))->markdown, "text");
}

TEST_F(ReportStore, ExportChecksThePathAndNeverTearsTheOldFile) {
  {
    auto guard = db().lock();
    must(save_report(guard.conn(), data_dir(), "2026-03-14", "report text", "m", 5));
  }
  const std::string target = (data_dir() / "out.MD").string();
  std::ofstream(target) << "previous";
  EXPECT_EQ(must(commands::export_report_md(db(), "2026-03-14", target)), target);
  EXPECT_EQ(read(target), read(data_dir() / "reports" / "2026-03-14.md"));

  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"out.md", "OTHER:絶対パスを指定してください: out.md"},
      {"/tmp/out.txt", "OTHER:許可されていないファイル形式です（許可: md）: /tmp/out.txt"},
      {"/tmp/out", "OTHER:許可されていないファイル形式です（許可: md）: /tmp/out"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_error_to_ipc(commands::export_report_md(db(), "2026-03-14", c.path).error()),
              c.error);
  }
  EXPECT_EQ(commands::export_report_md(db(), "2026-03-15", target).error().kind,
            ErrorKind::NoActivity);
  EXPECT_FALSE(
      commands::export_report_md(db(), "2026-03-14", (data_dir() / "missing" / "x.md").string()));
  // A target that cannot be replaced (a folder) leaves it as it was.
  std::filesystem::create_directories(data_dir() / "dir.md" / "inside");
  EXPECT_FALSE(commands::export_report_md(db(), "2026-03-14", (data_dir() / "dir.md").string()));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "dir.md" / "inside"));
  EXPECT_EQ(read(target), "report text");
}

TEST(ReportJson, MembersInTheirOrder) {
  EXPECT_EQ(daily_report_json({"2026-03-14", "md", "m", 7}).dump(),
            R"({"date":"2026-03-14","markdown":"md","model":"m","generated_at":7})");
  EXPECT_EQ(generation_error_json({"2026-03-14", "text_report", "x", 9}).dump(),
            R"({"date":"2026-03-14","phase":"text_report","message":"x","occurred_at":9})");
  EXPECT_EQ(report_progress_json(report_progress_vision("2026-03-14", 1, 3)).dump(),
            R"({"date":"2026-03-14","phase":"vision","current":1,"total":3})");
  EXPECT_EQ(report_progress_json(report_progress_generate("2026-03-14")).dump(),
            R"({"date":"2026-03-14","phase":"generate"})");
}

TEST(GenerationSlot, OneClaimAtATimeAndFreshTokens) {
  auto gen = std::make_shared<app::GenState>();
  cancel_generation(*gen);  // idle: nothing happens
  auto first = begin_generation(*gen);
  ASSERT_TRUE(first);
  EXPECT_EQ(begin_generation(*gen).error().kind, ErrorKind::GenerationInProgress);
  cancel_generation(*gen);
  EXPECT_TRUE(first->stop_requested());
  EXPECT_TRUE(gen->busy);  // the run frees the slot itself
  finish_generation(*gen);
  cancel_generation(*gen);  // after the release: reaches nothing
  auto second = begin_generation(*gen);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->stop_requested());
  finish_generation(*gen);

  // Racing claims: exactly one wins.
  std::atomic<int> won = 0;
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (begin_generation(*gen)) ++won;
    });
  }
  threads.clear();
  EXPECT_EQ(won.load(), 1);
  finish_generation(*gen);

  // A guard frees the slot however its owner ends.
  {
    ASSERT_TRUE(begin_generation(*gen));
    GenerationGuard guard(gen);
    GenerationGuard moved(std::move(guard));
  }
  EXPECT_FALSE(gen->busy);
  EXPECT_FALSE(gen->cancel);
}

TEST(GenerationSlot, FailureNotifiedOncePerDateInARow) {
  app::GenState gen;
  EXPECT_TRUE(should_notify_failure(gen, "2026-03-14"));
  EXPECT_FALSE(should_notify_failure(gen, "2026-03-14"));
  EXPECT_TRUE(should_notify_failure(gen, "2026-03-15"));
  EXPECT_TRUE(should_notify_failure(gen, "2026-03-14"));
}

}  // namespace
}  // namespace km::reports
