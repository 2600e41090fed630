// Whether a text holds anything but white space, in the Unicode sense.
#pragma once

#include <string_view>

namespace km::util {

// True when the UTF-8 text is empty or holds only characters with the Unicode White_Space
// property (spaces, tabs, line breaks, the no-break space, the ideographic space U+3000 ...).
// A byte sequence that is not UTF-8 counts as content, never as space.
bool is_blank_text(std::string_view text);

}  // namespace km::util
