// Text that must be UTF-8 (JSON for the page) made from bytes that may not be.
#pragma once

#include <string>
#include <string_view>

namespace km::util {

// The bytes unchanged when they are valid UTF-8; otherwise every ill-formed sequence replaced
// by U+FFFD, as the standard's "maximal subpart" practice does.
std::string utf8_lossy(std::string_view bytes);

}  // namespace km::util
