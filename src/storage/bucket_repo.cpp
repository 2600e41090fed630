#include "storage/bucket_repo.h"

#include "storage/columns.h"

namespace km::storage {

Result<void> ensure_bucket(sqlite::Connection& conn, std::string_view id, std::string_view type,
                           std::string_view created) {
  return conn.run("INSERT OR IGNORE INTO buckets (id, type, created) VALUES (?1, ?2, ?3)", id, type,
                  created);
}

Result<std::vector<Bucket>> list_buckets(sqlite::Connection& conn) {
  auto stmt = conn.query("SELECT id, type, created FROM buckets ORDER BY id ASC");
  if (!stmt) return fail(stmt.error());
  return collect_rows<Bucket>(*stmt, [](const sqlite::Statement& row) -> Result<Bucket> {
    auto id = text_column(row, 0);
    if (!id) return fail(id.error());
    auto type = text_column(row, 1);
    if (!type) return fail(type.error());
    auto created = text_column(row, 2);
    if (!created) return fail(created.error());
    return Bucket{std::move(*id), std::move(*type), std::move(*created)};
  });
}

Result<std::vector<std::string>> bucket_ids_by_type(sqlite::Connection& conn,
                                                    std::string_view type) {
  auto stmt = conn.query("SELECT id FROM buckets WHERE type = ?1 ORDER BY id ASC", type);
  if (!stmt) return fail(stmt.error());
  return collect_rows<std::string>(
      *stmt, [](const sqlite::Statement& row) { return text_column(row, 0); });
}

}  // namespace km::storage
