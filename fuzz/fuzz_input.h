// Helpers shared by the fuzz targets: the input as text, and a way to split it into parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace km::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text before the first NUL byte and the text after it (all and nothing when there is none):
// how targets that take two inputs read one.
inline std::pair<std::string_view, std::string_view> split_at_nul(std::string_view text) {
  const size_t cut = text.find('\0');
  if (cut == std::string_view::npos) return {text, {}};
  return {text.substr(0, cut), text.substr(cut + 1)};
}

}  // namespace km::fuzz
