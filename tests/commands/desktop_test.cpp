// The page's dialog, clipboard and opener commands against fake facilities.
#include "commands/desktop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/fake/clipboard.h"
#include "platform/fake/dialogs.h"
#include "platform/fake/url_opener.h"

namespace km::commands {
namespace {

using nlohmann::json;

class ShellCommandsTest : public ::testing::Test {
 protected:
  CommandResult run(std::string_view name, const json& args) {
    auto result = run_shell_command(name, args, facilities_);
    EXPECT_TRUE(result.has_value()) << name;
    return result.value_or(CommandResult(std::unexpected(std::string("not handled"))));
  }

  platform::fake::FakeDialogs dialogs_;
  platform::fake::FakeClipboard clipboard_;
  platform::fake::FakeUrlOpener opener_;
  ShellFacilities facilities_{&dialogs_, &clipboard_, &opener_};
};

TEST_F(ShellCommandsTest, FileDialogsTakeTheirOptionsAndAnswerAPathOrNull) {
  dialogs_.answer = "/home/u/kestrowmark-analytics-2026-01-02.csv";
  json args = {{"options",
                {{"defaultPath", "kestrowmark-analytics-2026-01-02.csv"},
                 {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}}};
  EXPECT_EQ(run("plugin:dialog|save", args).value(),
            "/home/u/kestrowmark-analytics-2026-01-02.csv");
  EXPECT_EQ(dialogs_.last_options.default_path, "kestrowmark-analytics-2026-01-02.csv");
  ASSERT_EQ(dialogs_.last_options.filters.size(), 1u);
  EXPECT_EQ(dialogs_.last_options.filters[0].name, "CSV");
  EXPECT_EQ(dialogs_.last_options.filters[0].extensions, std::vector<std::string>{"csv"});

  dialogs_.answer.reset();
  EXPECT_EQ(run("plugin:dialog|open", {{"options", {{"directory", true}}}}).value(), json(nullptr));
  EXPECT_TRUE(dialogs_.last_options.directory);
  EXPECT_EQ(run("plugin:dialog|open", json::object()).value(), json(nullptr));
  EXPECT_EQ(dialogs_.calls, (std::vector<std::string>{"save", "open", "open"}));
}

TEST_F(ShellCommandsTest, BadArgumentsAreRefusedByNameAndNothingRuns) {
  struct Case {
    const char* command;
    json args;
    const char* text;
  };
  const Case cases[] = {
      {"plugin:dialog|open",
       {{"options", "x"}},
       "invalid args `options` for command `open`: expected an object"},
      {"plugin:dialog|save",
       {{"options", {{"filters", {{{"name", 1}}}}}}},
       "invalid args `options.filters` for command `save`: expected {name, extensions}"},
      {"plugin:dialog|open",
       {{"options", {{"directory", "yes"}}}},
       "invalid args `options.directory` for command `open`: expected a boolean"},
      {"plugin:dialog|message", json::object(),
       "invalid args `message` for command `message`: expected a string"},
      {"plugin:dialog|message",
       {{"message", "x"}, {"title", 3}},
       "invalid args `title` for command `message`: expected a string"},
      {"plugin:clipboard-manager|write_text",
       {{"text", 5}},
       "invalid args `text` for command `write_text`: expected a string"},
      {"plugin:opener|open_url", json::object(),
       "invalid args `url` for command `open_url`: expected a string"},
      {"plugin:dialog|save",
       {{"options", {{"defaultPath", std::string("a.txt\0.csv", 10)}}}},
       "invalid args `options.defaultPath` for command `save`: パスに制御文字は使えません: "
       "a.txt\\u{00}.csv"},
  };
  for (const auto& c : cases) {
    auto result = run(c.command, c.args);
    ASSERT_FALSE(result) << c.command << " " << c.args.dump();
    EXPECT_EQ(result.error(), c.text);
  }
  EXPECT_TRUE(dialogs_.calls.empty());
  EXPECT_TRUE(clipboard_.texts.empty());
  EXPECT_TRUE(opener_.opened.empty());
}

TEST_F(ShellCommandsTest, AMessageWithTwoButtonsIsAQuestion) {
  dialogs_.ask_answer = false;
  EXPECT_EQ(run("plugin:dialog|message",
                {{"message", "Delete?"}, {"kind", "warning"}, {"buttons", "OkCancel"}})
                .value(),
            false);
  EXPECT_EQ(dialogs_.last_kind, platform::MessageKind::Warning);
  EXPECT_EQ(dialogs_.last_buttons, platform::QuestionButtons::OkCancel);
  EXPECT_EQ(dialogs_.last_title, "Kestrowmark");
  // The delete-all question answers with Yes or No.
  EXPECT_EQ(run("plugin:dialog|message",
                {{"message", "Delete all?"}, {"kind", "warning"}, {"buttons", "YesNo"}})
                .value(),
            false);
  EXPECT_EQ(dialogs_.last_buttons, platform::QuestionButtons::YesNo);
  EXPECT_EQ(run("plugin:dialog|message", {{"message", "Saved"}, {"title", "T"}}).value(), true);
  EXPECT_EQ(dialogs_.calls, (std::vector<std::string>{"ask", "ask", "message"}));
  EXPECT_EQ(dialogs_.last_title, "T");
}

TEST_F(ShellCommandsTest, TheOpenerOpensOnlyItsScope) {
  for (const char* url : {"https://example.org/changelog", "http://localhost:8080/", "mailto:a@b.c",
                          "tel:+81-3-0000"}) {
    EXPECT_EQ(run("plugin:opener|open_url", {{"url", url}}).value(), json(nullptr)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTPS://EXAMPLE.ORG",
                          "ftp://x", "", " https://x"}) {
    auto result = run("plugin:opener|open_url", {{"url", url}});
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error(), std::string("Not allowed to open url ") + url);
  }
  EXPECT_EQ(opener_.opened.size(), 4u);
}

TEST_F(ShellCommandsTest, ClipboardTextIsWritten) {
  EXPECT_EQ(run("plugin:clipboard-manager|write_text", {{"text", "日報"}}).value(), json(nullptr));
  EXPECT_EQ(clipboard_.texts, std::vector<std::string>{"日報"});
}

TEST_F(ShellCommandsTest, OtherNamesAreNotTheirs) {
  EXPECT_FALSE(
      commands::run_shell_command("plugin:window|is_visible", json::object(), facilities_));
  EXPECT_FALSE(commands::run_shell_command("get_settings", json::object(), facilities_));
}

}  // namespace
}  // namespace km::commands
