// Integer division that rounds toward negative infinity, so instants before 1970 fall into the
// day (or second) that holds them instead of the one after.
#pragma once

#include <cstdint>

namespace km::util {

inline int64_t floor_div(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace km::util
