// Work that must not end the program when it throws: the body of a background task, one tick
// of a loop that goes on with the next. An exception that escapes such work would end the whole
// program, recording included; here it is logged with the work's name and swallowed.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace km::runtime {

// The text of the exception being handled ("unknown exception" for one of no known type). Only
// inside a catch block.
std::string current_exception_text() noexcept;

// Logs the exception being handled as "{where} failed: {text}". Only inside a catch block.
void log_escaped_exception(std::string_view where) noexcept;

// Runs the work; false when it threw, which has then been logged.
template <class Work>
bool run_guarded(std::string_view where, Work&& work) noexcept {
  try {
    std::invoke(std::forward<Work>(work));
    return true;
  } catch (...) {
    log_escaped_exception(where);
    return false;
  }
}

}  // namespace km::runtime
