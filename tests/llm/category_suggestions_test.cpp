// The category suggestion request through the engine and the stand-in server: the prompt it
// sends, the marks on the parsed answer, and the cases that need no model at all.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/suggestions.h"
#include "llm/engine.h"
#include "platform/linux/child_process.h"
#include "standin.h"
#include "support/activity_db.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "util/clock.h"

namespace km::commands {
namespace {

using km::testing::must;
using km::testing::utc_secs;
using nlohmann::json;

constexpr const char* kDevice = "pc";

class CategorySuggestions : public ::testing::Test {
 protected:
  CategorySuggestions() {
    for (const char* name : {"m.gguf", "p.gguf"}) std::ofstream(models_.path() / name) << "x";
    activity_.add_device(kDevice);
    activity_.set_setting("llm_model", "test:1");
    activity_.set_setting("language", "en");
    activity_.set_categories(
        R"([{"path":["Work"],"rules":[],"color":"#111111","weight":1},)"
        R"({"path":["Work","Code"],"rules":[{"field":"app","match_type":"contains",)"
        R"("value":"code"}],"color":"#222222","weight":1}])");
    clock_.set_secs(utc_secs(2024, 6, 10, 20, 0));
  }

  void active(int hour, const std::string& app, const std::string& title, unsigned day = 10) {
    const int64_t start = utc_secs(2024, 6, day, hour, 0);
    activity_.add_event(km::testing::ActivityDb::window_bucket(kDevice), start, start + 600,
                        km::testing::window_data(app, title));
    activity_.add_event(km::testing::ActivityDb::afk_bucket(kDevice), start, start + 600,
                        km::testing::afk_data("not-afk"));
  }

  app::Db& db() {
    if (!db_) db_ = std::make_unique<app::Db>(activity_.release());
    return *db_;
  }

  Result<std::vector<reports::CategorySuggestion>> suggest(const std::string& period,
                                                           const std::string& date) {
    ServerTimings timings;
    timings.load_wait = std::chrono::milliseconds(10'000);
    llm::LlmEngine engine(models_.path(), {{"test:1", "m.gguf", "p.gguf"}}, KM_STANDIN,
                          platform::posix::make_process_spawner(), timings);
    return suggest_categories(
        db(), [&](llm::GenerateRequest r) { return llm::llm_generate(engine, std::move(r)); },
        period, date, clock_);
  }

  std::vector<json> chats() const {
    std::vector<json> out;
    for (const auto& line : llm::testing::read_log(log_path())) {
      if (line.is_object() && line.value("path", "") == "/v1/chat/completions") {
        out.push_back(line);
      }
    }
    return out;
  }
  bool server_started() const {
    return std::filesystem::exists(log_path()) && !llm::testing::read_log(log_path()).empty();
  }
  std::string script_path() const { return (work_.path() / "script.json").string(); }
  std::string log_path() const { return (work_.path() / "log").string(); }

  using ServerTimings = llm::ServerTimings;
  km::testing::ScopedTimeZone zone_{"UTC"};
  km::testing::TempDir models_, work_;
  km::testing::ScopedEnv script_env_{"KM_STANDIN_SCRIPT", script_path()};
  km::testing::ScopedEnv log_env_{"KM_STANDIN_LOG", log_path()};
  km::testing::ActivityDb activity_;
  std::unique_ptr<app::Db> db_;
  util::ManualClock clock_;
};

TEST_F(CategorySuggestions, AFencedAnswerIsParsedAndMarked) {
  active(9, "code", "main.cpp");  // categorised: not asked about
  active(10, "Mailer", "Inbox");
  const std::string answer =
      "```json\n"
      R"([{"kind":"app","value":"Mailer","suggested_path":["Work","Code"],"is_new":true,)"
      R"("rule":{"field":"app","match_type":"contains","value":"Mailer"},"confidence":0.85},)"
      R"({"kind":"title","value":"Inbox","suggested_path":["Work"],"is_new":false,)"
      R"("rule":{"field":"title","match_type":"regex","value":"^Inbox"}},)"
      R"({"kind":"App","value":"x","suggested_path":["Work"],)"
      R"("rule":{"field":"app","match_type":"contains","value":"x"}}])"
      "\n```";
  llm::testing::write_script(script_path(),
                             llm::testing::script_of({llm::testing::chat_of_content({answer})}));

  const auto suggestions = must(suggest("day", "2024-06-10"));
  ASSERT_EQ(suggestions.size(), 2u);
  EXPECT_FALSE(suggestions[0].is_new);  // Work/Code has rules
  EXPECT_TRUE(suggestions[1].is_new);   // Work is only a folder
  EXPECT_EQ(suggestions[0].confidence, 0.85f);

  const auto requests = chats();
  ASSERT_EQ(requests.size(), 1u);
  const json body = json::parse(requests[0]["body"].get<std::string>());
  ASSERT_EQ(body["messages"].size(), 1u);
  const std::string prompt = body["messages"][0]["content"];
  EXPECT_TRUE(prompt.starts_with("You classify the user's activity log."));
  EXPECT_NE(prompt.find(R"({"app":null,"kind":"app","seconds":600,"value":"Mailer"})"),
            std::string::npos);
  EXPECT_EQ(prompt.find("main.cpp"), std::string::npos);
  EXPECT_TRUE(prompt.ends_with("\n# 既存カテゴリ（リーフのパス）\n[\"Work/Code\"]"));
  EXPECT_EQ(body["n_predict"], 1024);
}

TEST_F(CategorySuggestions, AnArrayOfNumbersFailsWithoutASecondRequest) {
  active(10, "Mailer", "Inbox");
  llm::testing::write_script(script_path(),
                             llm::testing::script_of({llm::testing::chat_of_content({"[1,2]"})}));
  auto result = suggest("week", "2024-06-12");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Other);
  EXPECT_TRUE(result.error().detail.starts_with("LLM 応答の JSON 解析に失敗しました: "));
  EXPECT_EQ(chats().size(), 1u);
}

TEST_F(CategorySuggestions, NothingToAskStartsNoServer) {
  active(9, "code", "main.cpp");
  active(10, "Mailer", "Inbox", 11);
  EXPECT_TRUE(must(suggest("day", "2024-06-10")).empty());
  EXPECT_TRUE(must(suggest("day", "2024-06-11")).empty());  // after the logical today
  EXPECT_FALSE(server_started());

  auto year = suggest("year", "2024-06-10");
  ASSERT_FALSE(year);
  EXPECT_EQ(year.error(), AppError::other("period が不正です: year"));
  EXPECT_EQ(suggest("year", "June").error(), AppError::other("日付の形式が不正です: June"));
}

}  // namespace
}  // namespace km::commands
