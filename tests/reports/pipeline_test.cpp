// One report run against a scripted model: events, rows, the file, the failure row, the slot,
// cancellation and the screenshot notes.
#include "reports/pipeline.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "reports/generation.h"
#include "reports/report_store.h"
#include "support/activity_db.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/report_runs.h"
#include "support/sample_day.h"
#include "support/temp_dir.h"

namespace km::reports {
namespace {

using km::testing::must;
using km::testing::utc_secs;

using km::testing::kSampleDate;
using km::testing::sample_day_at;

ModelFailure failure(ModelFailure::Kind kind, std::string text) {
  AppError error = kind == ModelFailure::Kind::Cancelled
                       ? AppError{ErrorKind::Cancelled, {}}
                       : AppError{ErrorKind::GenerationFailed, text};
  return {kind, std::move(text), std::move(error)};
}

const std::string kJapaneseReport =
    "## 今日の流れ\n- Wrote the weekly summary and reviewed two changes.\n";

// Answers from a script, one entry per call; records what it was asked.
class ScriptedModel final : public ReportModel {
 public:
  using Answer = std::function<ModelResult<std::string>(std::stop_token)>;
  std::deque<Answer> frames;
  Answer report = [](std::stop_token) { return ModelResult<std::string>(kJapaneseReport); };
  std::vector<std::string> frame_texts;
  std::vector<std::string> frame_images;
  std::vector<std::string> report_prompts;

  ModelResult<std::string> describe_frame(const std::string&, const std::string& text,
                                          const std::string& image_url,
                                          const ModelCall& call) override {
    frame_texts.push_back(text);
    frame_images.push_back(image_url);
    if (call.cancel.stop_requested())
      return std::unexpected(failure(ModelFailure::Kind::Cancelled, ""));
    if (frames.empty()) return std::string("Editing code.");
    auto next = std::move(frames.front());
    frames.pop_front();
    return next(call.cancel);
  }
  ModelResult<std::string> write_report(const std::string&, GenerationPlan& plan,
                                        const ModelCall& call) override {
    report_prompts.push_back(current_report_prompt(plan)[1].content);
    if (call.cancel.stop_requested())
      return std::unexpected(failure(ModelFailure::Kind::Cancelled, ""));
    return report(call.cancel);
  }
};

class Pipeline : public km::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    gen_ = std::make_shared<app::GenState>();
    set("language", "en");
    sql("INSERT INTO buckets (id, type, created) VALUES ('kestrowmark-window_pc', "
        "'currentwindow', '2024-01-01'), ('kestrowmark-afk_pc', 'afkstatus', '2024-01-01')");
  }

  void activity() {
    sql(fmt::format(
        "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
        "('kestrowmark-window_pc', {0}, {1}, '{{\"app\":\"code\",\"title\":\"main\"}}'),"
        "('kestrowmark-afk_pc', {0}, {1}, '{{\"status\":\"not-afk\"}}')",
        sample_day_at(9, 0), sample_day_at(10, 0)));
  }

  // A screenshot file and its row; returns the id.
  int64_t screenshot(int64_t at_ms, const std::string& app, bool with_file = true) {
    const std::string rel = fmt::format("screenshots/{}.webp", at_ms);
    if (with_file) {
      std::filesystem::create_directories(data_dir() / "screenshots");
      std::vector<uint8_t> pixels(64 * 48 * 3, 90);
      uint8_t* out = nullptr;
      const size_t size = WebPEncodeLosslessRGB(pixels.data(), 64, 48, 64 * 3, &out);
      std::ofstream(data_dir() / rel, std::ios::binary).write(reinterpret_cast<char*>(out), size);
      WebPFree(out);
    }
    sql(
        fmt::format("INSERT INTO screenshots (captured_at, path, scope, app) VALUES ({}, '{}', "
                    "'active_window', '{}')",
                    at_ms, rel, app));
    return sql_int("SELECT max(id) FROM screenshots");
  }

  Result<storage::DailyReport> run(const std::string& date = kSampleDate) {
    return run_report_generation({*app_, *db_, gen_, model_, clock_}, date);
  }

  std::vector<std::string> progress() const {
    return km::testing::progress_phases(events(kReportProgressEvent));
  }
  bool idle() { return km::testing::generation_idle(*gen_); }

  km::testing::ScopedTimeZone zone_{"UTC"};
  km::testing::ScopedEnv device_{"COMPUTERNAME", "pc"};
  std::shared_ptr<app::GenState> gen_;
  ScriptedModel model_;
  util::ManualClock clock_{1718010000123};
};

TEST_F(Pipeline, FullRunStoresRowAndFileAndClearsTheFailure) {
  activity();
  set("screenshot_enabled", "true");
  screenshot(sample_day_at(9, 10) * 1000, "code");
  screenshot(sample_day_at(9, 20) * 1000, "mail");
  sql(
      fmt::format("INSERT INTO report_generation_errors (date, phase, message, occurred_at) "
                  "VALUES ('{}', 'text_report', 'old', 1)",
                  kSampleDate));

  const auto report = run();
  ASSERT_TRUE(report) << app_error_debug(report.error());
  EXPECT_EQ(*report,
            (storage::DailyReport{kSampleDate, kJapaneseReport, "qwen3-vl:2b", 1718010000123}));
  EXPECT_EQ(progress(), (std::vector<std::string>{"vision 1/2", "vision 2/2", "generate"}));
  EXPECT_EQ(events(kReportProgressEvent)[2],
            (nlohmann::json{{"date", kSampleDate}, {"phase", "generate"}}));
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);
  EXPECT_EQ(sql_text("SELECT markdown FROM daily_reports"), kJapaneseReport);
  std::ifstream file(data_dir() / "reports" / "2024-06-10.md", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kJapaneseReport);

  // The notes were stored and reached the prompt.
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots WHERE analysis = 'Editing code.' AND "
                    "analyzed_at = 1718010000123"),
            2);
  ASSERT_EQ(model_.report_prompts.size(), 1u);
  EXPECT_NE(model_.report_prompts[0].find("- 09:10 code: Editing code.\n"), std::string::npos);
  EXPECT_EQ(model_.frame_texts[0].substr(0, 21), "Foreground app: code\n");
  EXPECT_TRUE(model_.frame_images[0].starts_with("data:image/png;base64,"));
  EXPECT_TRUE(idle());
}

TEST_F(Pipeline, DaysWithNothingToReport) {
  sql(fmt::format("INSERT INTO manual_notes (created_at, body) VALUES ({}, 'only a note')",
                  sample_day_at(9, 0)));
  auto none = run();
  ASSERT_FALSE(none);
  EXPECT_EQ(app_error_to_ipc(none.error()), "NO_ACTIVITY:この日の記録がありません");
  EXPECT_TRUE(events(kReportProgressEvent).empty());
  EXPECT_TRUE(idle());
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);

  // An untagged timer session alone is enough.
  sql(fmt::format(
      "INSERT INTO timer_sessions (tag, start, end, created_at) VALUES ('', {0}, {1}, {0})",
      sample_day_at(9, 0), sample_day_at(9, 30)));
  EXPECT_TRUE(run());
  EXPECT_EQ(progress(), (std::vector<std::string>{"generate"}));

  EXPECT_EQ(run("2024-6-1x").error().kind, ErrorKind::Other);
}

TEST_F(Pipeline, TheSlotRefusesASecondRun) {
  activity();
  model_.report = [&](std::stop_token) -> ModelResult<std::string> {
    // Another run, for another date, arrives while this one writes.
    auto second = run("2024-06-11");
    EXPECT_EQ(second.error().kind, ErrorKind::GenerationInProgress);
    EXPECT_EQ(app_error_to_ipc(second.error()), "GENERATION_IN_PROGRESS:日報を生成中です");
    return kJapaneseReport;
  };
  // 2024-06-11 has no activity of its own: it has a timer so that it reaches the claim.
  sql(fmt::format(
      "INSERT INTO timer_sessions (tag, start, end, created_at) VALUES ('', {0}, {1}, {0})",
      utc_secs(2024, 6, 11, 9, 0), utc_secs(2024, 6, 11, 9, 30)));
  EXPECT_TRUE(run());
  EXPECT_TRUE(idle());
}

TEST_F(Pipeline, VisionFailuresAreCountedAndTheRunGoesOn) {
  activity();
  set("screenshot_enabled", "true");
  using K = ModelFailure::Kind;
  auto fails = [](K kind) {
    return [kind](std::stop_token) -> ModelResult<std::string> {
      return std::unexpected(failure(kind, "boom"));
    };
  };
  auto ok = [](std::stop_token) -> ModelResult<std::string> { return std::string(" note \n"); };
  struct Case {
    const char* name;
    std::vector<ScriptedModel::Answer> answers;
    size_t sent;
    bool aborted;
  };
  const Case cases[] = {
      {"two in a row stop the step", {fails(K::Other), fails(K::Other)}, 2, true},
      {"a validation miss resets the count",
       {fails(K::Other), fails(K::Validation), fails(K::Other), ok},
       4,
       false},
      {"a success resets the count", {fails(K::Other), ok, fails(K::Other), ok}, 4, false},
  };
  for (int i = 0; i < 4; ++i)
    screenshot((sample_day_at(9, 0) + i * 120) * 1000, fmt::format("app{}", i));
  for (const auto& c : cases) {
    sql("UPDATE screenshots SET analysis = NULL, analyzed_at = NULL");
    km::testing::LogCapture logs;
    model_.frame_texts.clear();
    model_.frames.assign(c.answers.begin(), c.answers.end());
    EXPECT_TRUE(run()) << c.name;
    EXPECT_EQ(model_.frame_texts.size(), c.sent) << c.name;
    EXPECT_EQ(logs.contains("vision aborted after 2 consecutive failures (model may not support "
                            "vision)"),
              c.aborted)
        << c.name;
    EXPECT_EQ(logs.contains("vision analyze failed (id "), true) << c.name;
  }
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots WHERE analysis = 'note'"), 2);
}

TEST_F(Pipeline, MissingAndUnsafeFramesAreSkipped) {
  activity();
  set("screenshot_enabled", "true");
  screenshot(sample_day_at(9, 0) * 1000, "a", false);
  screenshot(sample_day_at(9, 2) * 1000, "b", false);
  sql(
      fmt::format("INSERT INTO screenshots (captured_at, path, scope, app) VALUES ({}, "
                  "'../outside.webp', 'active_window', 'c'), ({}, '/etc/passwd', "
                  "'active_window', 'd')",
                  sample_day_at(9, 4) * 1000, sample_day_at(9, 6) * 1000));
  km::testing::LogCapture logs;
  EXPECT_TRUE(run());
  EXPECT_EQ(progress(), (std::vector<std::string>{"vision 1/4", "vision 2/4", "vision 3/4",
                                                  "vision 4/4", "generate"}));
  EXPECT_TRUE(model_.frame_texts.empty());
  size_t read_failures = 0;
  for (const auto& record : logs.records()) {
    if (record.text.starts_with("frame read failed ")) {
      ++read_failures;
      EXPECT_EQ(record.target, kVisionLogTarget);
      EXPECT_EQ(record.level, log::Level::Warn);
    }
  }
  EXPECT_EQ(read_failures, 4u);
}

TEST_F(Pipeline, CancelDuringVisionAndDuringGeneration) {
  activity();
  set("screenshot_enabled", "true");
  for (int i = 0; i < 3; ++i)
    screenshot((sample_day_at(9, 0) + i * 120) * 1000, fmt::format("app{}", i));

  model_.frames = {[&](std::stop_token) -> ModelResult<std::string> {
    cancel_generation(*gen_);
    return std::string("first");
  }};
  auto cancelled = run();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(app_error_to_ipc(cancelled.error()), "CANCELLED:Cancelled");
  EXPECT_EQ(model_.frame_texts.size(), 2u);  // the second saw the cancelled token at once
  EXPECT_EQ(progress(), (std::vector<std::string>{"vision 1/3", "vision 2/3", "generate"}));
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots WHERE analysis = 'first'"), 1);
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);
  EXPECT_TRUE(idle());

  set("screenshot_enabled", "false");
  model_.report = [&](std::stop_token token) -> ModelResult<std::string> {
    cancel_generation(*gen_);
    EXPECT_TRUE(token.stop_requested());
    return std::unexpected(failure(ModelFailure::Kind::Cancelled, "キャンセルされました"));
  };
  EXPECT_EQ(run().error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);
  EXPECT_TRUE(idle());

  // A cancel while idle reaches no later run.
  cancel_generation(*gen_);
  model_.report = [](std::stop_token token) -> ModelResult<std::string> {
    EXPECT_FALSE(token.stop_requested());
    return kJapaneseReport;
  };
  EXPECT_TRUE(run());
}

TEST_F(Pipeline, FailuresWriteTheRowAndKeepTheStoredReport) {
  activity();
  ASSERT_TRUE(run());
  clock_.set_secs(1718020000);
  model_.report = [](std::stop_token) -> ModelResult<std::string> {
    return std::unexpected(failure(ModelFailure::Kind::Validation, "生成結果が不正でした: short"));
  };
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(sql_text("SELECT phase || '|' || message || '|' || occurred_at FROM "
                     "report_generation_errors"),
            "text_report|日報の生成に失敗しました: 生成結果が不正でした: short|1718020000");
  EXPECT_EQ(sql_text("SELECT markdown FROM daily_reports"), kJapaneseReport);

  // A folder where the file should be: the row is saved, the error recorded.
  model_.report = [](std::stop_token) -> ModelResult<std::string> { return std::string("new"); };
  std::filesystem::remove(data_dir() / "reports" / "2024-06-10.md");
  std::filesystem::create_directories(data_dir() / "reports" / "2024-06-10.md");
  EXPECT_EQ(run().error().kind, ErrorKind::Other);
  EXPECT_EQ(sql_text("SELECT markdown FROM daily_reports"), "new");

  // A clock before 1970 stores 0.
  std::filesystem::remove(data_dir() / "reports" / "2024-06-10.md");
  clock_.set_ms(-5000);
  auto report = run();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->generated_at, 0);
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);
}

}  // namespace
}  // namespace km::reports
