#include "support/db_fixture.h"

namespace km::testing {

std::optional<std::string> query_text(sqlite::Connection& conn, const std::string& sql) {
  auto stmt = conn.query(sql);
  EXPECT_TRUE(stmt.has_value()) << sql;
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  EXPECT_TRUE(row.has_value()) << sql;
  if (!row || !*row) return std::nullopt;
  return stmt->column_opt_text(0);
}

int64_t query_int(sqlite::Connection& conn, const std::string& sql) {
  auto stmt = conn.query(sql);
  EXPECT_TRUE(stmt.has_value()) << sql;
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row.has_value() && *row) << sql;
  return row && *row ? stmt->column_int64(0) : -1;
}

}  // namespace km::testing
