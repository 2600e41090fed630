// The commands that stop the program's model server, against the stand-in server: an update
// whose new program does not start leaves reports working.
#include <gtest/gtest.h>
#include <signal.h>

#include "commands/report_run.h"
#include "commands/update.h"
#include "llm/model_check.h"
#include "llm/standin_report_app.h"

namespace km::commands {
namespace {

namespace standin = llm::testing;

const std::string kReport =
    "## Today\n- Wrote the weekly summary for the team and reviewed two changes to the parser.\n"
    "- Answered mail.\n";

bool process_gone(int pid) { return ::kill(pid, 0) != 0; }

class UpdateHandOverTest : public km::testing::StandInReportApp {};

TEST_F(UpdateHandOverTest, AnUpdateWhoseProgramDoesNotStartLeavesReportsWorking) {
  script(standin::script_of({standin::chat_of_content({kReport})}));
  ASSERT_TRUE(llm::llm_verify(*engine_, km::testing::kStandInModel));
  const int before = *engine_->server_pid();
  updater::InstallTarget target = program_install_target(app_, {});
  // What the installation does when the new program fails to start.
  target.stop_model_server();
  EXPECT_FALSE(engine_->server_pid());
  EXPECT_TRUE(process_gone(before)) << "the new program would find the server's port taken";
  target.resume_model_server();

  auto report =
      run_report_generation(*app_, km::testing::kStandInDate, reports::RunTrigger::Command);
  ASSERT_TRUE(report) << app_error_message(report.error());
  EXPECT_EQ(report->markdown, kReport);
  EXPECT_EQ(server_starts(), 2u);
}

}  // namespace
}  // namespace km::commands
