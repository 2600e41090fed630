// The command bridge off the display: how a call of the page is routed, and that every call gets
// one answer the page can read, also when its handling throws.
#include "shell/command_bridge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.h"
#include "ipc/binding.h"
#include "ipc/dispatcher.h"
#include "shell/page_server.h"
#include "support/log_capture.h"

namespace km::shell {
namespace {

page::CallOrigin app_page() { return {"main", fmt::format("{}/index.html", page_origin())}; }

// An answer as the page reads it: "ok: " and the JSON text, or "error: " and the refusal.
std::string shown(const InvokeResult& answer) {
  return answer ? "ok: " + *answer : "error: " + answer.error();
}

std::vector<std::string> answers_of(const std::string& message, const BridgeRoutes& routes) {
  std::vector<std::string> answers;
  auto call =
      std::make_shared<PageCall>([&](InvokeResult answer) { answers.push_back(shown(answer)); });
  handle_call(call, [&](const Reply& settle) { route_call(message, app_page(), routes, settle); });
  return answers;
}

// A synchronous command whose arguments cannot be taken throws through the dispatcher, whose
// unwinding answers the call as dropped: the page gets the text that names the exception.
TEST(CommandBridge, ACallWhoseHandlingThrowsIsAnsweredOnceWithTheException) {
  testing::LogCapture log;
  std::vector<std::function<void()>> later;
  ipc::CommandTable table;
  table.add({"set_flag", ipc::Mode::Sync, [](ipc::CallContext&) -> ipc::Answer {
               throw std::runtime_error("type must be boolean, but is null");
             }});
  table.add({"get_flag", ipc::Mode::Sync,
             [](ipc::CallContext&) { return ipc::Answer::resolved("true"); }});
  table.add({"load_flag", ipc::Mode::Async,
             [](ipc::CallContext&) { return ipc::Answer::resolved("false"); }});
  auto dispatcher = std::make_shared<ipc::Dispatcher>(
      std::make_shared<app::App>(nullptr, "/data"), std::move(table),
      [&](std::string, std::function<void()> task) { later.push_back(std::move(task)); });
  // The program's commands as the program wires them.
  BridgeRoutes routes;
  routes.invoke = invoke_through(dispatcher);

  const auto thrown = answers_of(R"({"cmd":"set_flag","args":{"flag":null}})", routes);
  EXPECT_EQ(thrown,
            std::vector<std::string>{"error: " + app_error_to_ipc(AppError::other(
                                                     "the call could not be answered: type must be "
                                                     "boolean, but is null"))});
  EXPECT_TRUE(log.contains("a call of the page failed: type must be boolean, but is null"));

  // An answer given while the call is handled still goes, once; one from a task, when it comes.
  EXPECT_EQ(answers_of(R"({"cmd":"get_flag"})", routes), std::vector<std::string>{"ok: true"});
  std::vector<InvokeResult> from_task;
  auto call = std::make_shared<PageCall>([&](InvokeResult answer) { from_task.push_back(answer); });
  handle_call(call, [&](const Reply& settle) {
    route_call(R"({"cmd":"load_flag"})", app_page(), routes, settle);
  });
  EXPECT_TRUE(from_task.empty());
  ASSERT_EQ(later.size(), 1u);
  later.front()();
  EXPECT_EQ(from_task, std::vector<InvokeResult>{"false"});
}

// What the page gets when the handling throws after it answered: a success given stands (the
// work was done), a refusal gives way to the text that names the exception.
TEST(CommandBridge, AnAnswerGivenBeforeAThrowStandsWhenItIsASuccess) {
  testing::LogCapture log;
  const std::string failure =
      "error: " + app_error_to_ipc(AppError::other("the call could not be answered: late"));
  struct Case {
    std::string name;
    std::vector<InvokeResult> given;
    std::string answer;
  };
  const Case cases[] = {
      {"a success", {std::string("42")}, "ok: 42"},
      {"a success, then a refusal", {std::string("42"), std::unexpected("dropped")}, "ok: 42"},
      {"a refusal", {std::unexpected("dropped")}, failure},
      {"nothing", {}, failure},
  };
  for (const Case& c : cases) {
    std::vector<std::string> answers;
    auto call =
        std::make_shared<PageCall>([&](InvokeResult answer) { answers.push_back(shown(answer)); });
    handle_call(call, [&](const Reply& settle) {
      for (const auto& answer : c.given) settle(answer);
      throw std::runtime_error("late");
    });
    EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.name;
  }
}

// The host's own commands are answered by the bridge; the rest go where they belong.
TEST(CommandBridge, RoutesTheHostsOwnCommandsAndHandsOnTheRest) {
  std::vector<std::string> emitted;
  std::vector<std::string> handed;
  BridgeRoutes routes;
  routes.window = [] { return WindowFacts{.visible = true, .title = "Kestrowmark"}; };
  routes.emit = [&](std::string_view event, const nlohmann::json& payload) {
    emitted.push_back(std::string(event) + " " + payload.dump());
  };
  routes.shell_command = [&](const std::string& command, const nlohmann::json& args, Reply& reply) {
    if (command != "plugin:clipboard-manager|write_text") return false;
    handed.push_back(command + " " + args.dump());
    reply(std::string("null"));
    return true;
  };
  routes.invoke = [&](const std::string& command, std::string args, page::CallOrigin, Reply reply) {
    handed.push_back(command + " " + args);
    reply(std::string("1"));
  };
  struct Case {
    std::string message;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"cmd":"plugin:window|is_visible"})", "ok: true"},
      {R"({"cmd":"plugin:window|is_minimized"})", "ok: false"},
      {R"({"cmd":"plugin:event|listen","args":{"event":"x"}})", "ok: null"},
      // What the page is not granted is refused before it is routed.
      {R"({"cmd":"plugin:window|title"})", "error: Command plugin:window|title not allowed by ACL"},
      {R"({"cmd":"plugin:event|emit","args":{"event":"tick"}})",
       "error: Command plugin:event|emit not allowed by ACL"},
      {R"({"cmd":"plugin:clipboard-manager|write_text","args":[1]})", "ok: null"},
      {R"({"cmd":"get_timeline","args":{"date":"2026-12-16"}})", "ok: 1"},
      {R"({"args":{}})", "error: invalid message: expected {cmd, args}"},
  };
  for (const Case& c : cases) {
    const auto answers = answers_of(c.message, routes);
    EXPECT_EQ(answers, std::vector<std::string>{c.answer}) << c.message;
  }
  EXPECT_TRUE(emitted.empty());
  // Arguments of another kind than an object count as none; the program's go as written.
  EXPECT_EQ(handed, (std::vector<std::string>{"plugin:clipboard-manager|write_text {}",
                                              R"(get_timeline {"date":"2026-12-16"})"}));
}

}  // namespace
}  // namespace km::shell
