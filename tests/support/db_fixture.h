// Helpers for tests on real SQLite files.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "storage/sqlite.h"

namespace km::testing {

// The value of a one-column, one-row query; fails the test when the query fails.
std::optional<std::string> query_text(sqlite::Connection& conn, const std::string& sql);
int64_t query_int(sqlite::Connection& conn, const std::string& sql);

// Unwraps a Result in a test: an error fails the test (by exception, which gtest reports with
// the error's debug form) instead of going on with a missing value.
template <class T>
T must(Result<T> result) {
  if (!result) throw std::runtime_error("unexpected error: " + app_error_debug(result.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace km::testing
