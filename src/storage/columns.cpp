#include "storage/columns.h"

#include <fmt/format.h>

#include <limits>

#include "util/device.h"

namespace km::storage {
namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

AppError wrong_type(int column, int type, std::string_view wanted) {
  return AppError::db(
      fmt::format("column {} holds {} where {} is expected", column, type_name(type), wanted));
}

}  // namespace

Result<int64_t> int_column(const sqlite::Statement& stmt, int column) {
  const int type = stmt.column_type(column);
  if (type != SQLITE_INTEGER) return fail(wrong_type(column, type, "integer"));
  return stmt.column_int64(column);
}

Result<std::optional<int64_t>> opt_int_column(const sqlite::Statement& stmt, int column) {
  if (stmt.is_null(column)) return std::optional<int64_t>();
  auto value = int_column(stmt, column);
  if (!value) return fail(value.error());
  return std::optional<int64_t>(*value);
}

Result<std::string> text_column(const sqlite::Statement& stmt, int column) {
  const int type = stmt.column_type(column);
  if (type != SQLITE_TEXT) return fail(wrong_type(column, type, "text"));
  std::string text = stmt.column_text(column);
  if (!util::is_valid_utf8(text)) {
    return fail(AppError::db(fmt::format("column {} holds text that is not UTF-8", column)));
  }
  return text;
}

Result<std::optional<std::string>> opt_text_column(const sqlite::Statement& stmt, int column) {
  if (stmt.is_null(column)) return std::optional<std::string>();
  auto value = text_column(stmt, column);
  if (!value) return fail(value.error());
  return std::optional<std::string>(std::move(*value));
}

}  // namespace km::storage
