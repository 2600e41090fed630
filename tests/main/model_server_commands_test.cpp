// The commands that stop the program's model server, against the stand-in server: an update
// whose new program does not start leaves reports working, and deleting a model that the server
// has loaded stops the server, without the window waiting for a start in progress.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "commands/models.h"
#include "commands/report_run.h"
#include "commands/update.h"
#include "llm/model_check.h"
#include "llm/model_paths.h"
#include "llm/standin_report_app.h"
#include "support/wait.h"

namespace km::commands {
namespace {

namespace standin = llm::testing;
using km::testing::eventually;
using nlohmann::json;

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

// The catalogue's models in the program's models folder, with the stand-in as their server.
class DeleteLoadedModelTest : public km::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    models_ = llm::models_dir(*app_).value();
    std::filesystem::create_directories(models_);
    for (const auto& files : model::model_catalog()) {
      std::ofstream(models_ / files.gguf_file) << "x";
      std::ofstream(models_ / files.mmproj_file) << "x";
    }
    llm::ServerTimings timings;
    timings.load_wait = std::chrono::seconds(20);
    engine_ = std::make_shared<llm::LlmEngine>(models_, model::model_catalog(), KM_STANDIN,
                                               platform::posix::make_process_spawner(), timings);
    app_->manage(engine_);
    set("llm_model", "gemma4:e4b");
  }
  void TearDown() override { engine_->shutdown(); }

  void script(const json& value) { standin::write_script(script_path(), value); }
  std::string script_path() const { return (work_.path() / "script.json").string(); }

  std::filesystem::path models_;
  std::shared_ptr<llm::LlmEngine> engine_;
  km::testing::TempDir work_;
  km::testing::ScopedEnv script_env_{"KM_STANDIN_SCRIPT", script_path()};
  km::testing::ScopedEnv log_env_{"KM_STANDIN_LOG", (work_.path() / "log").string()};
};

TEST_F(DeleteLoadedModelTest, TheServerThatLoadedItStops) {
  script(json::object());
  ASSERT_TRUE(llm::llm_verify(*engine_, "qwen3-vl:2b"));
  const int server = *engine_->server_pid();
  ASSERT_TRUE(llm_delete_model(*app_, db(), "qwen3-vl:2b"));
  EXPECT_FALSE(engine_->server_pid());
  EXPECT_TRUE(process_gone(server)) << "its open files would keep their space";
  EXPECT_EQ(llm_list_installed(*app_).value(), std::vector<std::string>{"gemma4:e4b"});
}

TEST_F(DeleteLoadedModelTest, AStartInProgressIsNotWaitedFor) {
  // The model loading takes long: the deletion answers at once, the server goes once started.
  json slow = json::object();
  slow["port_delay_ms"] = 3000;
  script(slow);
  std::atomic<bool> checked{false};
  std::jthread check([&] {
    (void)llm::llm_verify(*engine_, "qwen3-vl:2b");
    checked = true;
  });
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(work_.path() / "log"); }));
  ASSERT_TRUE(llm_delete_model(*app_, db(), "qwen3-vl:2b"));
  EXPECT_FALSE(checked) << "the deletion waited for the server's start";
  check.join();
  EXPECT_TRUE(eventually([&] { return !engine_->server_pid(); }));
}

}  // namespace
}  // namespace km::commands
