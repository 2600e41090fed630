// The stopwatch hotkey as the settings hold it ("Control+Shift+S": modifiers and one key joined
// with "+") turned into the accelerator form of the desktop toolkit ("<Control><Shift>s").
#pragma once

#include <string>
#include <string_view>

#include "util/app_error.h"

namespace km::shell {

// Modifier names are read case-insensitively with the usual aliases (Ctrl, CommandOrControl,
// Option, Meta, Super, ...); the key is a letter, a digit, F1 to F24 or a named key. A text
// without a key, with two keys or with an unknown name is an error naming the text, and so is
// one whose key is not a function key and has none of Control, Alt and Super (with Shift or
// AltGr alone it would be a key the user types).
Result<std::string> to_toolkit_accelerator(std::string_view shortcut);

}  // namespace km::shell
