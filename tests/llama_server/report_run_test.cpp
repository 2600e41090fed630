// A whole report run against the real server on the tiny random model. Its words are noise, so
// only what holds for any answer is checked: the run asks for a screenshot note and for the
// report, and ends either with a stored report or with the validators' failure and its row.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <fstream>

#include "llm/engine.h"
#include "platform/linux/child_process.h"
#include "reports/engine_model.h"
#include "reports/generation.h"
#include "reports/pipeline.h"
#include "state/gen_state.h"
#include "storage/report_repo.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "tiny_model.h"

namespace km::reports {
namespace {

using km::testing::utc_secs;

constexpr const char* kDate = "2024-06-10";

class RealReportRun : public km::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    engine_ = std::make_shared<llm::LlmEngine>(
        llm::testing::tiny_models_dir(),
        std::vector<llm::ModelFiles>{{"tiny", "tiny-model.gguf", "tiny-mmproj.gguf"}},
        KM_LLAMA_SERVER, platform::posix::make_process_spawner());
    app_->manage(std::make_shared<state::GenState>());
    app_->manage<ReportModel>(std::make_shared<EngineReportModel>(engine_));
    set("language", "en");
    set("llm_model", "tiny");
    set("screenshot_enabled", "true");
  }
  void TearDown() override { engine_->shutdown(); }

  std::shared_ptr<llm::LlmEngine> engine_;
  km::testing::ScopedTimeZone zone_{"UTC"};
  km::testing::ScopedEnv device_{"COMPUTERNAME", "pc"};
};

TEST_F(RealReportRun, EndsWithAStoredReportOrTheValidatorsFailure) {
  const int64_t start = utc_secs(2024, 6, 10, 9, 0);
  sql("INSERT INTO buckets (id, type, created) VALUES ('kestrowmark-window_pc', "
      "'currentwindow', '2024-01-01'), ('kestrowmark-afk_pc', 'afkstatus', '2024-01-01')");
  sql(fmt::format(
      "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
      "('kestrowmark-window_pc', {0}, {1}, '{{\"app\":\"code\",\"title\":\"main.cpp\"}}'),"
      "('kestrowmark-afk_pc', {0}, {1}, '{{\"status\":\"not-afk\"}}')",
      start, start + 3600));
  std::vector<uint8_t> pixels(320 * 200 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 251);
  uint8_t* webp = nullptr;
  const size_t size = WebPEncodeLosslessRGB(pixels.data(), 320, 200, 320 * 3, &webp);
  std::filesystem::create_directories(data_dir() / "screenshots");
  std::ofstream(data_dir() / "screenshots" / "a.webp", std::ios::binary)
      .write(reinterpret_cast<char*>(webp), size);
  WebPFree(webp);
  sql(
      fmt::format("INSERT INTO screenshots (captured_at, path, scope, app, title) VALUES ({}, "
                  "'screenshots/a.webp', 'active_window', 'code', 'main.cpp')",
                  (start + 600) * 1000));

  km::testing::LogCapture logs;
  const auto report = run_report_generation(*app_, kDate, RunTrigger::Command);

  // The note request reached the model: either its answer was stored or the step says why not.
  const bool described =
      sql_int("SELECT count(*) FROM screenshots WHERE analysis IS NOT NULL") == 1;
  EXPECT_TRUE(described || logs.contains("vision frame no annotation (id 1): ") ||
              logs.contains("vision analyze failed (id 1): "));
  EXPECT_FALSE(logs.contains("frame read failed"));
  EXPECT_FALSE(logs.contains("frame png convert failed"));
  const auto progress = events(kReportProgressEvent);
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0]["phase"], "vision");
  EXPECT_EQ(progress[1]["phase"], "generate");

  if (report) {
    EXPECT_TRUE(llm::validate_report_markdown(report->markdown));
    EXPECT_EQ(sql_text("SELECT markdown FROM daily_reports"), report->markdown);
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "reports" / "2024-06-10.md"));
    EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);
    return;
  }
  // The model was reached and answered (or ran out of time); what the run returns is recorded.
  const AppError& error = report.error();
  EXPECT_TRUE(error.kind == ErrorKind::GenerationFailed ||
              error.kind == ErrorKind::GenerationTimeout)
      << app_error_debug(error);
  EXPECT_EQ(sql_text("SELECT phase || '|' || message FROM report_generation_errors"),
            "text_report|" + app_error_message(error));
  EXPECT_EQ(sql_int("SELECT count(*) FROM daily_reports"), 0);
}

}  // namespace
}  // namespace km::reports
