// What a hostile but fair page can hand the bridge: paths with control characters, imports that
// are no regular files, payloads of every kind, unreadable and huge argument values. Each gets a
// clear refusal, promptly, and nothing on disk or in the store changes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "app/db.h"
#include "ipc/call_message.h"
#include "ipc/command_table.h"
#include "ipc_fixture.h"
#include "model/database.h"
#include "support/db_fixture.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "util/json_parse.h"

namespace km::ipc {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class OutsideInput : public testing::DispatcherFixture {
 protected:
  km::testing::TempDir dir;
  void SetUp() override {
    app = std::make_shared<app::App>(events, dir.path());
    app->manage(std::make_shared<app::Db>(km::testing::must(model::open_database(dir.path()))));
    dispatcher_.emplace(make(build_command_table()));
    categories_before_ = run("get_categories").body;
  }

  Answer run(const char* command, std::string args = "{}") {
    return call(*dispatcher_, command, std::move(args));
  }

  std::optional<Dispatcher> dispatcher_;
  std::string categories_before_;

  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A JSON string literal of the text (so that "\u0000" reaches the command as a NUL).
  static std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }
};

TEST_F(OutsideInput, EveryPathCommandRefusesControlCharactersAndWritesNothing) {
  const fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "keep";
  const std::string base = victim.string();
  auto listing = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      names.insert(entry.path().string());
    }
    return names;
  };
  struct Case {
    const char* command;
    std::string args;
  };
  const std::string nul_json = quoted(base + std::string(1, '\0') + ".json");
  const Case cases[] = {
      {"export_categories", fmt::format(R"({{"path":{}}})", nul_json)},
      {"import_categories", fmt::format(R"({{"path":{}}})", quoted("/etc/passwd\0.json"s))},
      {"export_data", fmt::format(R"({{"path":{}}})", nul_json)},
      {"import_data", fmt::format(R"({{"path":{}}})", quoted("/etc/passwd\n.json"))},
      {"export_analytics_csv", fmt::format(R"({{"period":"day","date":"2026-01-02","path":{}}})",
                                           quoted(base + std::string(1, '\0') + ".csv"))},
      {"export_report_md",
       fmt::format(R"({{"date":"2026-01-02","path":{}}})", quoted(base + "\x7F.md"))},
      {"set_sync_settings",
       fmt::format(R"({{"patch":{{"folder":{}}}}})", quoted(dir.path().string() + "/s\x01ync"))},
  };
  const auto before = listing();
  for (const auto& c : cases) {
    const Answer answer = run(c.command, c.args);
    EXPECT_FALSE(answer.ok()) << c.command;
    EXPECT_TRUE(answer.body.starts_with("OTHER:パスに制御文字は使えません: ")) << answer.body;
  }
  EXPECT_EQ(read(victim), "keep");
  // Nothing was made: no extension-less file, no sync folder.
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(run("get_categories").body, categories_before_);
}

TEST_F(OutsideInput, ImportsOfFifosDevicesAndHugeFilesAnswerAtOnceAndStoreNothing) {
  const fs::path fifo = dir.path() / "fifo.json";
  km::testing::make_fifo(fifo);
  const fs::path zero = dir.path() / "zero.json";
  fs::create_symlink("/dev/zero", zero);
  const fs::path huge = dir.path() / "huge.json";
  km::testing::make_sparse_file(huge, uint64_t{2} << 30);
  for (const char* command : {"import_categories", "import_data"}) {
    for (const fs::path& file : {fifo, zero, huge}) {
      auto answer = std::async(std::launch::async, [&] {
        return run(command, fmt::format(R"({{"path":{}}})", quoted(file.string())));
      });
      // The bound only turns a wait on the FIFO into a failure instead of a hang.
      if (answer.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::ofstream(fifo) << "[]";
        FAIL() << command << " waited on " << file;
      }
      const Answer got = answer.get();
      EXPECT_FALSE(got.ok()) << command << " " << file;
      const bool named = got.body.starts_with("OTHER:通常のファイルではありません: ") ||
                         got.body.starts_with("OTHER:ファイルが大きすぎます（上限 ");
      EXPECT_TRUE(named) << got.body;
    }
  }
  EXPECT_EQ(run("get_categories").body, categories_before_);
}

TEST_F(OutsideInput, PayloadsOfAnotherKindCountAsObjectsWithoutMembers) {
  for (const char* payload : {"null", "[1,2]", R"("text")", "5", "true"}) {
    EXPECT_TRUE(run("get_categories", payload).ok()) << payload;
    EXPECT_EQ(run("export_categories", payload).body,
              "invalid argument `path` of command export_categories: the command is missing the "
              "required key `path`")
        << payload;
  }
}

TEST_F(OutsideInput, AnUnreadableValueIsRefusedUnderItsOwnName) {
  // A lone surrogate cannot become text; only the argument that holds it is unreadable.
  const Answer tag = run("start_timer", R"({"note":null,"tag":"a\ud800b"})");
  EXPECT_TRUE(
      tag.body.starts_with("invalid argument `tag` of command start_timer: the value of "
                           "`tag` is unreadable: "))
      << tag.body;
  EXPECT_TRUE(run("get_timeline", R"({"date":"2024-06-01","x":"\udc00"})").ok());
  EXPECT_EQ(run("get_running_timer").body, "null");

  // The host hands such a call on instead of refusing the whole message.
  auto message = split_call_message(R"({"cmd":"start_timer","args":{"tag":"\ud800"}})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->command, "start_timer");
  EXPECT_EQ(message->args, R"({"tag":"\ud800"})");
  EXPECT_EQ(split_call_message(R"({"args":{}})").error(), "invalid message: expected {cmd, args}");
  EXPECT_EQ(split_call_message(R"({"cmd":"\ud800"})").error(),
            "invalid message: expected {cmd, args}");
  EXPECT_EQ(split_call_message(R"({"cmd":"get_settings"})")->args, "");
}

TEST_F(OutsideInput, HugeValuesAreQuotedOnlyAsAPrefix) {
  const std::string huge(10'000'000, 'x');
  const std::string huge_path = quoted("/" + huge);
  struct Case {
    const char* command;
    std::string args;
  };
  const Case cases[] = {
      {"export_categories", fmt::format(R"({{"path":{}}})", huge_path)},
      {"get_timeline", fmt::format(R"({{"date":{}}})", quoted(huge))},
      {"llm_delete_model", fmt::format(R"({{"modelId":{}}})", quoted(huge))},
      {"update_settings", fmt::format(R"({{"patch":{{"language":{}}}}})", quoted(huge))},
  };
  for (const auto& [command, args] : cases) {
    const Answer answer = run(command, args);
    EXPECT_FALSE(answer.ok()) << command;
    EXPECT_LT(answer.body.size(), kMaxRejectionBytes + 8) << command;
    EXPECT_NE(answer.body.find("xxxx"), std::string::npos) << answer.body.substr(0, 300);
  }
  const Answer unreadable = run("start_timer", fmt::format(R"({{"tag":"\ud800{}"}})", huge));
  EXPECT_TRUE(unreadable.body.starts_with("invalid argument `tag`")) << unreadable.body;
  EXPECT_LT(unreadable.body.size(), kMaxRejectionBytes);
}

TEST_F(OutsideInput, ArgumentsNestedTooDeeplyAreRefusedForTheirDepth) {
  // The arguments' value nested `levels` deep: [[...[1]...]] below "args".
  auto message = [](size_t levels) {
    return R"({"cmd":"start_timer","args":)" + std::string(levels, '[') + "1" +
           std::string(levels, ']') + "}";
  };
  const std::string too_deep = "invalid message: nested deeper than 128 levels";
  struct Case {
    size_t levels;
    bool accepted;
  };
  for (const auto& [levels, accepted] :
       {Case{1, true}, Case{128, true}, Case{129, false}, Case{20'000, false}}) {
    auto split = split_call_message(message(levels));
    EXPECT_EQ(split.has_value(), accepted) << levels;
    if (!split) {
      EXPECT_EQ(split.error(), too_deep) << levels;
    }
  }
  // Deep brackets in a member other than the arguments are refused the same way.
  EXPECT_EQ(split_call_message(R"({"cmd":"x","other":)" + std::string(200, '[')).error(), too_deep);
  // A message that is broken before it is deep stays a broken message.
  EXPECT_EQ(split_call_message(R"({"cmd" "x","args":)" + std::string(200, '[')).error(),
            "invalid message: expected {cmd, args}");
}

TEST(PageBridge, RefusesArgumentsAtTheProgramsDepth) {
  // The page's bridge refuses deeper arguments itself (the engine would drop the message); its
  // bound must be the program's, so that it refuses nothing the program takes.
  std::ifstream in(std::string(KM_SOURCE_DIR) + "/ui/src/host/bridge.ts");
  ASSERT_TRUE(in) << "the page's bridge is missing";
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(fmt::format("export const MAX_ARGS_DEPTH = {};", util::kJsonMaxDepth)),
            std::string::npos);
}

}  // namespace
}  // namespace km::ipc
