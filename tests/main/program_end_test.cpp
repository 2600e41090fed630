// The program's end while a report run talks to the model (the stand-in server): the run is
// cancelled rather than failed, and no model server is started again or left behind.
#include "main/program_end.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <ostream>
#include <thread>

#include "commands/report_run.h"
#include "llm/standin_report_app.h"
#include "reports/generation.h"
#include "reports/pipeline.h"
#include "support/app_fixture.h"
#include "support/report_runs.h"
#include "support/wait.h"
#include "updater/module.h"

namespace km::main {
namespace {

using km::testing::eventually;
using km::testing::kStandInDate;
using km::testing::standin_day_at;
using nlohmann::json;
namespace standin = llm::testing;

// Where the run is when the program ends: with screenshots it is writing their notes.
struct Moment {
  const char* name;
  bool screenshots;
};
void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

class ProgramEndTest : public km::testing::StandInReportApp,
                       public ::testing::WithParamInterface<Moment> {
 protected:
  void SetUp() override {
    StandInReportApp::SetUp();
    // Every answer streams keep-alive comments only, until the client leaves.
    json endless = standin::chat_of_writes({});
    endless["keepalive_ms"] = 20;
    script(standin::script_of({endless}));
  }
  // (server starts, chat requests) as the stand-ins logged them.
  std::pair<size_t, size_t> traffic() const { return {server_starts(), chat_bodies().size()}; }
  static constexpr std::pair<size_t, size_t> kOneServerOneRequest{1, 1};
};

TEST_P(ProgramEndTest, TheRunIsCancelledAndNoServerIsStartedOrLeftBehind) {
  const bool screenshots = GetParam().screenshots;
  set("screenshot_enabled", screenshots ? "true" : "false");
  if (screenshots) {
    screenshot(standin_day_at(9, 10) * 1000, "code");
    screenshot(standin_day_at(9, 20) * 1000, "mail");
  }
  std::promise<Result<storage::DailyReport>> ended;
  std::jthread run([&] {
    ended.set_value(
        commands::run_report_generation(*app_, kStandInDate, reports::RunTrigger::Command));
  });
  ASSERT_TRUE(eventually([&] { return traffic() == kOneServerOneRequest; }));
  const auto server = engine_->server_pid();
  ASSERT_TRUE(server);

  begin_program_end(*app_);
  auto result = ended.get_future();
  const bool ended_in_time = result.wait_for(km::testing::kEventLimit) == std::future_status::ready;
  // Otherwise the run would hold the test until the model's own limits.
  if (!ended_in_time) reports::cancel_generation(*gen_);
  run.join();
  EXPECT_TRUE(ended_in_time);
  const auto outcome = result.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ErrorKind::Cancelled) << app_error_message(outcome.error());
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0)
      << sql_text("SELECT message FROM report_generation_errors").value_or("");
  EXPECT_EQ(sql_int("SELECT count(*) FROM daily_reports"), 0);
  EXPECT_EQ(traffic(), kOneServerOneRequest) << "no server started and no request after the end";
  EXPECT_FALSE(engine_->server_pid());
  EXPECT_NE(::kill(*server, 0), 0) << "the server is gone";
  EXPECT_TRUE(km::testing::generation_idle(*gen_));

  // A run that comes later is refused before it claims the slot.
  auto late = commands::run_report_generation(*app_, kStandInDate, reports::RunTrigger::Schedule);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(traffic(), kOneServerOneRequest);
}

INSTANTIATE_TEST_SUITE_P(Moments, ProgramEndTest,
                         ::testing::Values(Moment{"WritingScreenshotNotes", true},
                                           Moment{"StreamingTheReportText", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProgramEndUpdatesTest : public km::testing::AppTest {};

// The join of the tasks waits for an update check or download: the end stops their transfers
// (how a stop ends a transfer is the updater's own test).
TEST_F(ProgramEndUpdatesTest, TheUpdateTransfersAreStopped) {
  auto module = std::make_shared<updater::UpdateModule>(updater::FeedConfig{}, true);
  app_->manage(module);
  ASSERT_FALSE(module->transfers_stop().stop_requested());
  begin_program_end(*app_);
  EXPECT_TRUE(module->transfers_stop().stop_requested());
}

}  // namespace
}  // namespace km::main
