#include "runtime/guarded.h"

#include <cstdio>
#include <exception>

#include "util/log.h"

namespace km::runtime {

std::string current_exception_text() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& error) {
      return error.what();
    } catch (...) {
      return "unknown exception";
    }
  } catch (...) {
    // No room even for the text.
    return {};
  }
}

void log_escaped_exception(std::string_view where) noexcept {
  try {
    log::error("km::runtime", std::string(where) + " failed: " + current_exception_text());
  } catch (...) {
    std::fputs("ERROR runtime: a task failed and its error could not be logged\n", stderr);
  }
}

}  // namespace km::runtime
