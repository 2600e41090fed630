#include "commands/notes.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "storage/settings_repo.h"
#include "util/time.h"

namespace km::commands {

int64_t note_time_in_day(int64_t now, int64_t day_start, int64_t day_end) {
  return std::clamp(now, day_start, std::max(day_start, day_end - 1));
}

Result<int64_t> add_note(app::Db& db, const std::string& body,
                         const std::optional<std::vector<std::string>>& tags,
                         const std::optional<std::string>& date, const util::Clock& clock) {
  auto guard = db.lock();
  auto& conn = guard.conn();
  int64_t created_at = std::max<int64_t>(clock.now_secs(), 0);
  if (date) {
    auto bounds = storage::stored_logical_day_bounds(conn, *date);
    if (!bounds) return fail(bounds.error());
    created_at = note_time_in_day(created_at, bounds->first, bounds->second);
  }
  return storage::insert_manual_note(conn, created_at, body,
                                     tags.value_or(std::vector<std::string>{}));
}

Result<std::vector<storage::ManualNote>> list_notes(app::Db& db, std::string_view date) {
  auto guard = db.lock();
  auto& conn = guard.conn();
  auto bounds = storage::stored_logical_day_bounds(conn, date);
  if (!bounds) return fail(bounds.error());
  return storage::list_notes_between(conn, bounds->first, bounds->second);
}

Result<void> update_note(app::Db& db, int64_t id, const std::optional<std::string>& body,
                         const std::optional<std::vector<std::string>>& tags) {
  auto guard = db.lock();
  return storage::update_manual_note(guard.conn(), id, body, tags);
}

Result<void> delete_note(app::Db& db, int64_t id) {
  auto guard = db.lock();
  return storage::delete_manual_note(guard.conn(), id);
}

nlohmann::ordered_json note_json(const storage::ManualNote& note) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = note.id;
  json["created_at"] = note.created_at;
  json["body"] = note.body;
  json["tags"] = note.tags;
  return json;
}

}  // namespace km::commands
