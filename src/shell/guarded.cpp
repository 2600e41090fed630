#include "shell/guarded.h"

#include <cstdio>

#include "util/log.h"

namespace km::shell {

void log_escaped_exception(std::string_view where) noexcept {
  try {
    log::error("km::shell", std::string(where) + " failed: " + current_exception_text());
  } catch (...) {
    std::fputs("ERROR shell: a callback failed and its error could not be logged\n", stderr);
  }
}

}  // namespace km::shell
