#include "storage/settings_repo.h"

#include "storage/settings_seed.h"
#include "util/time.h"

namespace km::storage {

Result<std::optional<std::string>> get_setting(sqlite::Connection& conn, std::string_view key) {
  auto stmt = conn.query("SELECT value FROM settings WHERE key = ?1", key);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>();
  return stmt->column_text(0);
}

Result<void> set_setting(sqlite::Connection& conn, std::string_view key, std::string_view value) {
  return conn.run(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value);
}

Result<void> delete_setting(sqlite::Connection& conn, std::string_view key) {
  return conn.run("DELETE FROM settings WHERE key = ?1", key);
}

Result<std::unordered_map<std::string, std::string>> all_settings(sqlite::Connection& conn) {
  auto stmt = conn.query("SELECT key, value FROM settings");
  if (!stmt) return fail(stmt.error());
  std::unordered_map<std::string, std::string> values;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return values;
    values.insert_or_assign(stmt->column_text(0), stmt->column_text(1));
  }
}

Result<bool> setting_is_true(sqlite::Connection& conn, std::string_view key) {
  auto value = get_setting(conn, key);
  if (!value) return fail(value.error());
  return *value == "true";
}

Result<std::string> start_of_day_setting(sqlite::Connection& conn) {
  auto stored = get_setting(conn, "start_of_day");
  if (!stored) return fail(stored.error());
  return stored->value_or(std::string(kDefaultStartOfDay));
}

Result<std::pair<int64_t, int64_t>> stored_logical_day_bounds(sqlite::Connection& conn,
                                                              std::string_view date) {
  auto start_of_day = start_of_day_setting(conn);
  if (!start_of_day) return fail(start_of_day.error());
  return util::logical_day_bounds(date, *start_of_day);
}

}  // namespace km::storage
