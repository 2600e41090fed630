// The desktop host's callbacks run inside the toolkit's C frames, which cannot carry an
// exception: one that left a GTK, WebKit or GLib callback would end the whole program, and
// recording with it. Each callback's body runs in guarded(): an exception is logged with the
// callback's name and the failure path answers instead (a refusal, a finished request, a
// default decision).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/guarded.h"

namespace km::shell {

using runtime::current_exception_text;

// Logs the exception being handled as one that reached the callback named. Only inside a catch
// block.
void log_escaped_exception(std::string_view where) noexcept;

// The body's result; when it throws, what on_failure(the exception's text) returns. An
// exception from on_failure is logged too, and the result is then a value-initialised one.
template <class Body, class OnFailure>
auto guarded(std::string_view where, Body&& body, OnFailure&& on_failure) noexcept
    -> std::invoke_result_t<Body&> {
  using Answer = std::invoke_result_t<Body&>;
  std::string failure;
  try {
    return std::invoke(body);
  } catch (...) {
    failure = current_exception_text();
    log_escaped_exception(where);
  }
  try {
    return std::invoke(on_failure, std::string_view(failure));
  } catch (...) {
    log_escaped_exception(where);
  }
  if constexpr (!std::is_void_v<Answer>) return Answer{};
}

// The same for a callback whose failure needs no answer beyond the log.
template <class Body>
auto guarded(std::string_view where, Body&& body) noexcept -> std::invoke_result_t<Body&> {
  using Answer = std::invoke_result_t<Body&>;
  return guarded(where, std::forward<Body>(body), [](std::string_view) {
    if constexpr (!std::is_void_v<Answer>) return Answer{};
  });
}

}  // namespace km::shell
