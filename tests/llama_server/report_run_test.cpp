// A whole report run against the real llama-server on the tiny random-weight model: the run
// reaches the model for the screenshot notes and for the report, and ends either with a stored
// report or with the validator's refusal of a noise answer and its failure row. Nothing waits
// on the model without a bound.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "llm/engine.h"
#include "platform/linux/child_process.h"
#include "reports/engine_model.h"
#include "reports/generation.h"
#include "reports/pipeline.h"
#include "storage/report_repo.h"
#include "support/activity_db.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"
#include "support/report_runs.h"
#include "support/temp_dir.h"
#include "support/test_images.h"
#include "tiny_model.h"

namespace km::reports {
namespace {

using km::testing::utc_secs;

constexpr const char* kDate = "2024-06-10";
constexpr const char* kModel = "tiny";
int64_t at(int hour, int minute) { return utc_secs(2024, 6, 10, hour, minute); }

// The program's profiles with answers of a few tokens: the random model rarely ends one
// early, and a few tokens already show the request went through.
ReportCallProfiles short_answers() {
  ReportCallProfiles profiles;
  profiles.note.n_predict = 8;
  profiles.report.n_predict = 8;
  return profiles;
}

// The engine-backed model, keeping what each call returned.
class RecordingModel final : public ReportModel {
 public:
  explicit RecordingModel(std::shared_ptr<llm::LlmEngine> engine)
      : inner_(std::move(engine), short_answers()) {}

  ModelResult<std::string> describe_frame(const std::string& model_id, const std::string& text,
                                          const std::string& image_url,
                                          const ModelCall& call) override {
    auto answer = inner_.describe_frame(model_id, text, image_url, call);
    std::lock_guard lock(mutex_);
    notes_.push_back(answer);
    return answer;
  }
  ModelResult<std::string> write_report(const std::string& model_id, GenerationPlan& plan,
                                        const ModelCall& call) override {
    auto answer = inner_.write_report(model_id, plan, call);
    std::lock_guard lock(mutex_);
    reports_.push_back(answer);
    return answer;
  }

  std::vector<ModelResult<std::string>> notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  std::vector<ModelResult<std::string>> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  EngineReportModel inner_;
  mutable std::mutex mutex_;
  std::vector<ModelResult<std::string>> notes_;
  std::vector<ModelResult<std::string>> reports_;
};

// The model's answer reached the run: accepted, refused by the validator, or refused by the
// server's own parser (the random model's text rarely fits the format the server enforces, and
// the server then ends the stream with an error event). Anything else (no server, a broken
// stream, a deadline) means the server was not really asked.
::testing::AssertionResult answered(const ModelResult<std::string>& answer) {
  if (answer || answer.error().kind == ModelFailure::Kind::Validation ||
      answer.error().text.find("does not match the expected") != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the model gave no answer: " << answer.error().text;
}

class RealServerReportRun : public km::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    engine_ = std::make_shared<llm::LlmEngine>(
        llm::testing::tiny_models_dir(),
        std::vector<model::ModelFiles>{{kModel, "tiny-model.gguf", "tiny-mmproj.gguf"}},
        KM_LLAMA_SERVER, platform::posix::make_process_spawner());
    model_ = std::make_unique<RecordingModel>(engine_);
    gen_ = std::make_shared<app::GenState>();
    set("language", "en");
    set("llm_model", kModel);
    set("screenshot_enabled", "true");
    sql("INSERT INTO buckets (id, type, created) VALUES ('kestrowmark-window_pc', "
        "'currentwindow', '2024-01-01'), ('kestrowmark-afk_pc', 'afkstatus', '2024-01-01')");
    sql(fmt::format(
        "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
        "('kestrowmark-window_pc', {0}, {1}, '{{\"app\":\"code\",\"title\":\"main.cpp\"}}'),"
        "('kestrowmark-window_pc', {1}, {2}, '{{\"app\":\"mail\",\"title\":\"Inbox\"}}'),"
        "('kestrowmark-afk_pc', {0}, {2}, '{{\"status\":\"not-afk\"}}')",
        at(9, 0), at(9, 40), at(10, 0)));
    screenshot(at(9, 10) * 1000, "code");
    screenshot(at(9, 50) * 1000, "mail");
  }
  void TearDown() override { engine_->shutdown(); }

  void screenshot(int64_t at_ms, const std::string& app) {
    const std::string rel = fmt::format("screenshots/{}.webp", at_ms);
    km::testing::write_webp(data_dir() / rel, 96, 64);
    sql(
        fmt::format("INSERT INTO screenshots (captured_at, path, scope, app) VALUES ({}, '{}', "
                    "'active_window', '{}')",
                    at_ms, rel, app));
  }

  std::shared_ptr<llm::LlmEngine> engine_;
  std::unique_ptr<RecordingModel> model_;
  std::shared_ptr<app::GenState> gen_;
  km::testing::ScopedTimeZone zone_{"UTC"};
  km::testing::ScopedEnv device_{"COMPUTERNAME", "pc"};
};

TEST_F(RealServerReportRun, ReachesTheModelForNotesAndReportAndEndsWithAReportOrItsFailureRow) {
  // The engine's own deadlines end every request; this bound only keeps a hung run from
  // holding the whole test run.
  auto run = std::async(std::launch::async, [this] {
    return run_report_generation({*app_, *db_, gen_, *model_}, kDate);
  });
  if (run.wait_for(std::chrono::minutes(5)) != std::future_status::ready) {
    std::lock_guard lock(gen_->mutex);
    if (gen_->cancel) gen_->cancel->request_stop();
    FAIL() << "the report run did not end";
  }
  const auto result = run.get();

  // Both frames went to the server with their images, and each got an answer back.
  const auto notes = model_->notes();
  ASSERT_EQ(notes.size(), 2u);
  int64_t accepted = 0;
  for (const auto& note : notes) {
    EXPECT_TRUE(answered(note));
    if (note) ++accepted;
  }
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots WHERE analysis IS NOT NULL"), accepted);

  // One report request, answered; the run ends as the answer decides.
  const auto reports = model_->reports();
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_TRUE(answered(reports[0]));
  EXPECT_TRUE(km::testing::generation_idle(*gen_));
  auto guard = db_->lock();
  const auto stored = storage::find_daily_report(guard.conn(), kDate);
  const auto failure = storage::get_generation_error(guard.conn(), kDate);
  ASSERT_TRUE(stored && failure);
  if (reports[0]) {
    ASSERT_TRUE(result) << app_error_message(result.error());
    EXPECT_EQ(result->markdown, reports[0].value());
    EXPECT_EQ(*stored, *result);
    EXPECT_FALSE(*failure);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::GenerationFailed);
    EXPECT_EQ(app_error_message(result.error()), app_error_message(reports[0].error().error));
    EXPECT_FALSE(*stored);
    ASSERT_TRUE(*failure);
    EXPECT_EQ((*failure)->phase, kTextReportPhase);
    EXPECT_EQ((*failure)->message, app_error_message(result.error()));
  }
}

}  // namespace
}  // namespace km::reports
