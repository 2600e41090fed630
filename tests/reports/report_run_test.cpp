// Report runs through the command table, with the engine-backed model talking to the stand-in
// model server: the stored report, progress, notes in the prompt, failures, the slot and cancel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/gen_state.h"
#include "ipc/command_table.h"
#include "ipc/dispatcher.h"
#include "llm/engine.h"
#include "llm/standin.h"
#include "llm/standin_report_app.h"
#include "platform/linux/child_process.h"
#include "reports/engine_model.h"
#include "reports/generation.h"
#include "support/activity_db.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"
#include "support/report_runs.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace km::reports {
namespace {

using km::testing::eventually;
using km::testing::utc_secs;
using nlohmann::json;
namespace standin = llm::testing;

using km::testing::kStandInDate;
constexpr const char* kModel = km::testing::kStandInModel;
using km::testing::standin_day_at;

const std::string kReport =
    "## Today\n- Wrote the weekly summary for the team and reviewed two changes to the parser.\n"
    "- Answered mail.\n";

// The one answer of a command call, once it has come.
class Reply {
 public:
  ipc::Responder responder() {
    return [this](ipc::Answer answer) {
      std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
    };
  }
  bool arrived() const {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }
  ipc::Answer wait() const {
    if (!eventually([this] { return arrived(); })) return ipc::Answer::rejected("<no answer>");
    std::lock_guard lock(mutex_);
    return *answer_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<ipc::Answer> answer_;
};

class ReportRun : public km::testing::StandInReportApp {
 protected:
  void SetUp() override {
    StandInReportApp::SetUp();
    dispatcher_.emplace(app_, ipc::build_command_table(),
                        [this](std::string, std::function<void()> task) {
                          std::lock_guard lock(workers_mutex_);
                          workers_.emplace_back(std::move(task));
                        });
  }
  void TearDown() override {
    std::lock_guard lock(workers_mutex_);
    workers_.clear();  // joins
  }

  // Starts a command; its answer comes on a worker thread.
  void start(const std::string& name, const json& args, Reply& reply) {
    dispatcher_->dispatch({name,
                           ipc::JsonText{args.dump()},
                           {"main", "kestrowmark://app/index.html"},
                           reply.responder()});
  }
  ipc::Answer call(const std::string& name, const json& args = json::object()) {
    Reply reply;
    start(name, args, reply);
    return reply.wait();
  }

  // Cancels the run as the page's Cancel does and waits for its answer, CANCELLED; prints how
  // long the run took to end after the cancel, at that stage of the run.
  void cancel_and_wait(const Reply& run, const char* stage) {
    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_EQ(call("cancel_generation").body, "null");
    EXPECT_EQ(run.wait().body, "CANCELLED:Cancelled");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - cancelled_at);
    std::printf("cancel %s: the run ended after %lld ms\n", stage,
                static_cast<long long>(took.count()));
    // Far below what that stage had still to go (a minute's load, an answer without end).
    EXPECT_LT(took, std::chrono::seconds(10));
  }

  std::vector<std::string> progress() const {
    return km::testing::progress_phases(events(kReportProgressEvent));
  }
  bool idle() { return km::testing::generation_idle(*gen_); }

  std::optional<ipc::Dispatcher> dispatcher_;
  std::mutex workers_mutex_;
  std::vector<std::jthread> workers_;
};

// A chat answer that streams nothing but keep-alive comments until the client leaves.
json endless_answer() {
  json chat = standin::chat_of_writes({});
  chat["keepalive_ms"] = 20;
  return chat;
}

TEST_F(ReportRun, GenerateStoresTheReportWithNotesInItsPrompt) {
  set("screenshot_enabled", "true");
  screenshot(standin_day_at(9, 10) * 1000, "code");
  screenshot(standin_day_at(9, 20) * 1000, "mail");
  // The stand-in reads its script once: the answer of the later regenerate comes last.
  const std::string second = "## Again\n" + std::string(120, 'x');
  script(standin::script_of({standin::chat_of_content({"Editing ", "the parser."}),
                             standin::chat_of_content({"  Reading mail.\n"}),
                             standin::chat_of_content({kReport.substr(0, 40), kReport.substr(40)}),
                             standin::chat_of_content({second})}));

  const auto answer = call("generate_report", {{"date", kStandInDate}});
  ASSERT_TRUE(answer.ok()) << answer.body;
  const json report = json::parse(answer.body);
  EXPECT_EQ(report["date"], kStandInDate);
  EXPECT_EQ(report["markdown"], kReport);
  EXPECT_EQ(report["model"], kModel);
  EXPECT_GT(report["generated_at"].get<int64_t>(), 1'700'000'000'000);
  EXPECT_EQ(json::parse(call("get_report", {{"date", kStandInDate}}).body), report);
  EXPECT_EQ(call("get_report_error", {{"date", kStandInDate}}).body, "null");
  std::ifstream file(data_dir() / "reports" / "2024-06-10.md", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kReport);
  // The first note's call starts the server: the progress says so while it loads.
  EXPECT_EQ(progress(), (std::vector<std::string>{"vision 1/2", "load", "vision 1/2", "vision 2/2",
                                                  "generate"}));
  EXPECT_TRUE(idle());

  // Two notes with their images and limits, then the report, whose prompt quotes the notes.
  const auto bodies = chat_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(bodies[i]["n_predict"], 160);
    ASSERT_EQ(bodies[i]["messages"].size(), 1u);
    const json& content = bodies[i]["messages"][0]["content"];
    ASSERT_TRUE(content.is_array()) << content.dump();
    EXPECT_TRUE(
        content[1]["image_url"]["url"].get<std::string>().starts_with("data:image/png;base64,"));
  }
  EXPECT_EQ(bodies[2]["n_predict"], 1536);
  ASSERT_EQ(bodies[2]["messages"].size(), 2u);
  EXPECT_EQ(bodies[2]["messages"][0]["role"], "system");
  const std::string user = bodies[2]["messages"][1]["content"];
  EXPECT_NE(user.find("09:10 code: Editing the parser."), std::string::npos) << user;
  EXPECT_NE(user.find("09:20 mail: Reading mail."), std::string::npos) << user;
  EXPECT_EQ(sql_int("SELECT count(*) FROM screenshots WHERE analysis IS NOT NULL"), 2);

  // regenerate replaces the stored report.
  ASSERT_TRUE(call("regenerate", {{"date", kStandInDate}}).ok());
  EXPECT_EQ(sql_text("SELECT markdown FROM daily_reports"), second);
  EXPECT_EQ(chat_bodies().size(), 4u);  // the described screenshots are not sent again
}

TEST_F(ReportRun, ModelFailuresAreRecordedWithTheirText) {
  json crash = standin::chat_of_writes({standin::raw_write(standin::content_event("## Par"))});
  crash["crash"] = true;
  json mismatch = standin::chat_of_content({"## Par"});
  mismatch["error"] = "The model produced output that does not match the expected format";
  // Two refused answers for the second case, two the server itself rejects for the third, then
  // a crash, which leaves the server gone.
  script(standin::script_of({standin::chat_of_content({"no heading here"}),
                             standin::chat_of_content({"## Short"}), mismatch, mismatch, crash}));
  struct Case {
    const char* name;
    const char* model;
    std::string rejection_start;
    // The script of the servers started from this case on.
    std::optional<json> later_servers;
  };
  const Case cases[] = {
      {"a model that is not installed", "absent:1",
       "MODEL_MISSING:モデル absent:1 を取得してください", std::nullopt},
      {"an answer the validator refuses twice (the second refusal is kept)", kModel,
       "GENERATION_FAILED:日報の生成に失敗しました: 生成結果が不正でした: "
       "本文が短すぎます（8字 < 100字）",
       std::nullopt},
      // The server answered: its own words say what went wrong, not a failed exchange.
      {"an answer the server ends with an error event", kModel,
       "GENERATION_FAILED:日報の生成に失敗しました: 生成結果が不正でした: The model produced "
       "output that does not match the expected format",
       std::nullopt},
      // The retry gets a new server, which crashes as well.
      {"a stream broken by the server's end, twice", kModel,
       "GENERATION_FAILED:日報の生成に失敗しました: 通信エラー: ", standin::script_of({crash})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.later_servers) script(*c.later_servers);
    set("llm_model", c.model);
    const auto answer = call("generate_report", {{"date", kStandInDate}});
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(answer.body.starts_with(c.rejection_start)) << answer.body;
    const json row = json::parse(call("get_report_error", {{"date", kStandInDate}}).body);
    EXPECT_EQ(row["phase"], "text_report");
    EXPECT_EQ(row["message"], answer.body.substr(answer.body.find(':') + 1));
    EXPECT_EQ(call("get_report", {{"date", kStandInDate}}).body, "null");
    EXPECT_TRUE(idle());
  }
  EXPECT_EQ(chat_bodies().size(), 6u);  // four refused answers, two broken streams
}

TEST_F(ReportRun, ASecondRunIsRefusedAndACancelEndsTheFirstWithoutARecord) {
  sql(fmt::format(
      "INSERT INTO report_generation_errors (date, phase, message, occurred_at) VALUES ('{}', "
      "'text_report', 'earlier', 1)",
      kStandInDate));
  sql(fmt::format(
      "INSERT INTO timer_sessions (tag, start, end, created_at) VALUES ('', {0}, {1}, {0})",
      utc_secs(2024, 6, 11, 9, 0), utc_secs(2024, 6, 11, 9, 30)));
  script(standin::script_of({endless_answer()}));

  Reply first;
  start("generate_report", {{"date", kStandInDate}}, first);
  ASSERT_TRUE(eventually([&] { return chat_bodies().size() == 1; }));
  EXPECT_EQ(call("regenerate", {{"date", "2024-06-11"}}).body,
            "GENERATION_IN_PROGRESS:日報を生成中です");
  EXPECT_FALSE(first.arrived());

  cancel_and_wait(first, "while the report text streams");
  EXPECT_TRUE(idle());
  EXPECT_EQ(call("get_report", {{"date", kStandInDate}}).body, "null");
  EXPECT_EQ(sql_text("SELECT message FROM report_generation_errors"), "earlier");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "reports" / "2024-06-10.md"));
  EXPECT_EQ(chat_bodies().size(), 1u);  // cancelled: no retry
}

TEST_F(ReportRun, ACancelDuringTheNotesStopsThemAndTheReportRequest) {
  set("screenshot_enabled", "true");
  screenshot(standin_day_at(9, 10) * 1000, "code");
  screenshot(standin_day_at(9, 20) * 1000, "mail");
  script(standin::script_of({endless_answer()}));

  Reply run;
  start("generate_report", {{"date", kStandInDate}}, run);
  ASSERT_TRUE(eventually([&] { return chat_bodies().size() == 1; }));
  cancel_and_wait(run, "while a screenshot note streams");
  EXPECT_EQ(progress(), (std::vector<std::string>{"vision 1/2", "load", "vision 1/2", "generate"}));
  EXPECT_EQ(chat_bodies().size(), 1u);
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);
  EXPECT_EQ(sql_int("SELECT count(*) FROM daily_reports"), 0);
  EXPECT_TRUE(idle());
}

// The page's Cancel while the model server still loads its model: the run ends at once, and
// the load with it; the progress said that the model was being loaded.
TEST_F(ReportRun, ACancelWhileTheModelLoadsEndsTheRunAndTheLoad) {
  script(json{{"loading_ms", 60'000}});
  Reply run;
  start("generate_report", {{"date", kStandInDate}}, run);
  ASSERT_TRUE(eventually([&] { return server_starts() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cancel_and_wait(run, "while the model loads");
  EXPECT_EQ(progress(), (std::vector<std::string>{"generate", "load", "generate"}));
  EXPECT_TRUE(idle());
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);
  // Nothing waited for that load: the next run starts a server of its own.
  script(standin::script_of({standin::chat_of_content({kReport})}));
  EXPECT_EQ(json::parse(call("generate_report", {{"date", kStandInDate}}).body)["markdown"],
            kReport);
  EXPECT_EQ(server_starts(), 2u);
}

TEST_F(ReportRun, ADateNotWrittenAsYearMonthDayIsRefusedBeforeAnyWork) {
  // Each names the day that has activity, as the report data reader would read it.
  script(standin::script_of({standin::chat_of_content({kReport})}));
  for (const char* command : {"generate_report", "regenerate"}) {
    for (const char* date : {"2024-6-10", "2024-06-10 ", "+2024-06-10", "2024-6-1O"}) {
      SCOPED_TRACE(fmt::format("{} {}", command, date));
      EXPECT_EQ(call(command, {{"date", date}}).body,
                fmt::format("OTHER:日付の形式が不正です: {}", date));
    }
  }
  EXPECT_EQ(call("list_report_dates").body, "[]");
  EXPECT_EQ(sql_int("SELECT count(*) FROM report_generation_errors"), 0);
  EXPECT_TRUE(chat_bodies().empty());
  EXPECT_TRUE(progress().empty());
  EXPECT_TRUE(idle());
}

}  // namespace
}  // namespace km::reports
