// How outside text appears inside a message: a short prefix, control characters written as
// escapes. A refusal must stay readable however long or strange the value it names was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace km::util {

// Values up to this many characters are shown whole.
inline constexpr size_t kShownTextMaxChars = 200;
// Paths are shown up to this many: long enough that any real path is shown whole.
inline constexpr size_t kShownPathChars = 1024;

// The text itself when it is short and printable; otherwise its first kShownTextMaxChars
// characters followed by "…", with control characters (C0, DEL, C1) as "\u{XX}" and bytes that
// are not UTF-8 as "\x{XX}".
std::string shown_text(std::string_view text, size_t max_chars = kShownTextMaxChars);

}  // namespace km::util
