#include "util/utf8_lossy.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace km::util {

std::string utf8_lossy(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  int32_t offset = 0;
  while (offset < length) {
    const int32_t begin = offset;
    UChar32 c = 0;
    U8_NEXT(data, offset, length, c);
    if (c < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(bytes.substr(static_cast<size_t>(begin), static_cast<size_t>(offset - begin)));
    }
  }
  return out;
}

}  // namespace km::util
