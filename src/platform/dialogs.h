// Native dialogs: message boxes, yes/no questions and the file choosers.
//
// Called on the main thread only; every call blocks until the user answers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace km::platform {

enum class MessageKind { Info, Warning, Error };

// The pair of answers a question offers; the first of each pair is the affirmative one.
enum class QuestionButtons { OkCancel, YesNo };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::string default_path;  // a file name, or a path whose folder the dialog opens in
  bool directory = false;    // open: choose a folder instead of a file
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A message with one OK button.
  virtual void show_message(const std::string& title, const std::string& text,
                            MessageKind kind) = 0;
  // A question with OK and Cancel or Yes and No (labels, when given, replace the usual ones);
  // true for OK or Yes.
  virtual bool ask(const std::string& title, const std::string& text, MessageKind kind,
                   QuestionButtons buttons, const std::string& ok_label,
                   const std::string& cancel_label) = 0;
  // The chosen path, or none when the user cancelled.
  virtual std::optional<std::filesystem::path> open(const FileDialogOptions& options) = 0;
  virtual std::optional<std::filesystem::path> save(const FileDialogOptions& options) = 0;
};

}  // namespace km::platform
