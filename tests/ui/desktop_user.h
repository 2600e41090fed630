// What a user does around the page in the test's X server: answering the program's native file
// dialogs by typing into them, and reading what the program put on the clipboard.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace km::testing {

enum class FileDialogKind { Open, Save };

// Waits for a file dialog of the window `owner` to open, types the absolute path into its name
// field (the location field of an open dialog) and confirms it with Return. True once the dialog
// has closed again.
bool answer_file_dialog(const std::string& display, unsigned long owner, const std::string& path,
                        FileDialogKind kind,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Types the answer into the owner's file dialog once, without waiting for the dialog to close:
// for a dialog that another question follows at once. True once the answer was typed.
bool type_file_dialog_answer(const std::string& display, unsigned long owner,
                             const std::string& path, FileDialogKind kind,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Gives the window the keyboard and types the text into what has the focus inside it, key by key
// ('\t' is Tab). False when the window would not take the focus.
bool type_into_window(const std::string& display, unsigned long window, const std::string& text);

// The text the clipboard's owner hands out, or nothing when there is no owner or no text.
std::optional<std::string> clipboard_text(const std::string& display);

}  // namespace km::testing
