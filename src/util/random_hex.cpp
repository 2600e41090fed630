#include "util/random_hex.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <vector>

namespace km::util {

std::string random_hex(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  size_t filled = 0;
  while (filled < bytes) {
    const ssize_t n = getrandom(random.data() + filled, bytes - filled, 0);
    if (n > 0) filled += static_cast<size_t>(n);
  }
  std::string text;
  text.reserve(2 * bytes);
  for (unsigned char b : random) text += fmt::format("{:02x}", b);
  return text;
}

}  // namespace km::util
