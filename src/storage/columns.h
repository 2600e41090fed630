// Strict readers of result columns: an integer field must hold an integer, a text field valid
// UTF-8 text, and NULL is accepted only where a field is optional. Anything else fails the read
// with a Db error, so a damaged row never turns into a plausible-looking value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite.h"
#include "util/saturating.h"

namespace km::storage {

Result<int64_t> int_column(const sqlite::Statement& stmt, int column);
Result<std::optional<int64_t>> opt_int_column(const sqlite::Statement& stmt, int column);
Result<std::string> text_column(const sqlite::Statement& stmt, int column);
Result<std::optional<std::string>> opt_text_column(const sqlite::Statement& stmt, int column);

// Steps a query to its end, turning each row into a value with read_row (which returns a
// Result); the first failure of a step or of a row ends it.
template <class T, class ReadRow>
Result<std::vector<T>> collect_rows(sqlite::Statement& stmt, ReadRow&& read_row) {
  std::vector<T> rows;
  while (true) {
    auto more = stmt.step();
    if (!more) return fail(more.error());
    if (!*more) return rows;
    auto row = read_row(stmt);
    if (!row) return fail(row.error());
    rows.push_back(std::move(*row));
  }
}

// Saturating arithmetic for time bounds that may sit at the 64-bit limits.
using util::saturating_add;
using util::saturating_mul;
using util::saturating_sub;

}  // namespace km::storage
