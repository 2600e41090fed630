#include "util/random_hex.h"

#include <fmt/format.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "util/atomic_file.h"

namespace km::util {
namespace {

// Enough for any run of signals; a source still short after them is not coming back.
constexpr int kMaxDrawAttempts = 64;

std::function<ssize_t(void*, size_t)>& random_source() {
  static std::function<ssize_t(void*, size_t)> source;
  return source;
}

ssize_t draw(void* buffer, size_t length) {
  if (random_source()) return random_source()(buffer, length);
  return getrandom(buffer, length, 0);
}

}  // namespace

Result<std::string> try_random_hex(size_t bytes) {
  std::vector<unsigned char> random(bytes);
  size_t filled = 0;
  for (int attempt = 0; filled < bytes; ++attempt) {
    if (attempt == kMaxDrawAttempts) {
      return fail_other("the system's random source gave too few bytes");
    }
    const ssize_t n = draw(random.data() + filled, bytes - filled);
    if (n > 0) {
      filled += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return fail_other(fmt::format("the system's random source failed: {}", os_error_text(errno)));
    }
  }
  std::string text;
  text.reserve(2 * bytes);
  for (unsigned char b : random) text += fmt::format("{:02x}", b);
  return text;
}

void set_random_source(std::function<ssize_t(void* buffer, size_t length)> source) {
  random_source() = std::move(source);
}

}  // namespace km::util
