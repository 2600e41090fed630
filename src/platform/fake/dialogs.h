// Dialogs that tests script: the answer of the file choosers and of questions, and a record of
// every call with its title, kind, text and options. Main thread only, like the real ones.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"

namespace km::platform::fake {

class FakeDialogs final : public Dialogs {
 public:
  // What open and save answer (none: the user cancelled) and what ask answers.
  std::optional<std::filesystem::path> answer;
  bool ask_answer = true;
  // When set, answers each question in place of ask_answer (a test may change the world first,
  // as a user would before pressing a button).
  std::function<bool()> on_ask;

  // Every call in order ("message", "ask", "open", "save").
  std::vector<std::string> calls;
  // Title and text of each message shown, and the text of each question asked.
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> questions;
  // What the last call was given.
  std::string last_title;
  MessageKind last_kind = MessageKind::Info;
  QuestionButtons last_buttons = QuestionButtons::OkCancel;
  FileDialogOptions last_options;

  void show_message(const std::string& title, const std::string& text, MessageKind kind) override {
    calls.emplace_back("message");
    messages.emplace_back(title, text);
    last_title = title;
    last_kind = kind;
  }
  bool ask(const std::string& title, const std::string& text, MessageKind kind,
           QuestionButtons buttons, const std::string&, const std::string&) override {
    calls.emplace_back("ask");
    questions.push_back(text);
    last_title = title;
    last_kind = kind;
    last_buttons = buttons;
    return on_ask ? on_ask() : ask_answer;
  }
  std::optional<std::filesystem::path> open(const FileDialogOptions& options) override {
    calls.emplace_back("open");
    last_options = options;
    return answer;
  }
  std::optional<std::filesystem::path> save(const FileDialogOptions& options) override {
    calls.emplace_back("save");
    last_options = options;
    return answer;
  }
};

}  // namespace km::platform::fake
