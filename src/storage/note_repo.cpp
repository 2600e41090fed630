#include "storage/note_repo.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "storage/columns.h"

namespace km::storage {
namespace {

constexpr const char* kBlankBody = "メモを入力してください";

// Nothing but Unicode white space (an empty text included).
bool is_blank(std::string_view text) {
  int32_t offset = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (offset < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), offset, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

Result<std::string> tags_json(const std::vector<std::string>& tags) {
  try {
    return nlohmann::json(tags).dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::serialization(error.what()));
  }
}

Result<ManualNote> read_note(const sqlite::Statement& row) {
  auto id = int_column(row, 0);
  if (!id) return fail(id.error());
  auto created = int_column(row, 1);
  if (!created) return fail(created.error());
  auto body = text_column(row, 2);
  if (!body) return fail(body.error());
  // Tags are forgiving by design: whatever the column holds, the note is still listed.
  std::optional<std::string> tags;
  if (row.column_type(3) == SQLITE_TEXT) tags = row.column_text(3);
  return ManualNote{*id, *created, std::move(*body), tags_from_column(tags)};
}

}  // namespace

std::vector<std::string> tags_from_column(const std::optional<std::string>& text) {
  if (!text) return {};
  auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  std::vector<std::string> tags;
  for (const auto& element : parsed) {
    if (!element.is_string()) return {};
    tags.push_back(element.get<std::string>());
  }
  return tags;
}

Result<std::vector<ManualNote>> list_notes_between(sqlite::Connection& conn, int64_t from,
                                                   int64_t to) {
  auto stmt = conn.query(
      "SELECT id, created_at, body, tags FROM manual_notes WHERE created_at >= ?1 AND "
      "created_at < ?2 ORDER BY created_at ASC",
      from, to);
  if (!stmt) return fail(stmt.error());
  return collect_rows<ManualNote>(*stmt, read_note);
}

Result<int64_t> insert_manual_note(sqlite::Connection& conn, int64_t created_at,
                                   const std::string& body, const std::vector<std::string>& tags) {
  if (is_blank(body)) return fail_other(kBlankBody);
  auto json = tags_json(tags);
  if (!json) return fail(json.error());
  auto inserted = conn.run("INSERT INTO manual_notes (created_at, body, tags) VALUES (?1, ?2, ?3)",
                           created_at, body, *json);
  if (!inserted) return fail(inserted.error());
  return conn.last_insert_rowid();
}

Result<void> update_manual_note(sqlite::Connection& conn, int64_t id,
                                const std::optional<std::string>& body,
                                const std::optional<std::vector<std::string>>& tags) {
  // One transaction: a failed tags write must not leave the new body behind.
  return sqlite::in_transaction(conn, [&]() -> Result<void> {
    auto stmt = conn.query("SELECT 1 FROM manual_notes WHERE id = ?1", id);
    if (!stmt) return fail(stmt.error());
    auto found = stmt->step();
    if (!found) return fail(found.error());
    if (!*found) return {};
    stmt = sqlite::Statement();
    if (body) {
      if (is_blank(*body)) return fail_other(kBlankBody);
      auto done = conn.run("UPDATE manual_notes SET body = ?1 WHERE id = ?2", *body, id);
      if (!done) return done;
    }
    if (tags) {
      auto json = tags_json(*tags);
      if (!json) return fail(json.error());
      auto done = conn.run("UPDATE manual_notes SET tags = ?1 WHERE id = ?2", *json, id);
      if (!done) return done;
    }
    return {};
  });
}

Result<void> delete_manual_note(sqlite::Connection& conn, int64_t id) {
  return conn.run("DELETE FROM manual_notes WHERE id = ?1", id);
}

}  // namespace km::storage
