// The manual_notes table: free texts with hashtags that the user attaches to a day.
//
// Free functions over the open connection; the caller holds the Db lock. Times are Unix seconds.
// Tags are stored as a compact JSON array of strings; a NULL or unreadable column reads as no
// tags, so a damaged row still lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace km::storage {

struct ManualNote {
  int64_t id = 0;
  int64_t created_at = 0;
  std::string body;
  std::vector<std::string> tags;
  bool operator==(const ManualNote&) const = default;
};

// Notes created in [from, to), oldest first.
Result<std::vector<ManualNote>> list_notes_between(sqlite::Connection& conn, int64_t from,
                                                   int64_t to);

// Refuses a body that is blank (only Unicode white space); stores the body as given.
Result<int64_t> insert_manual_note(sqlite::Connection& conn, int64_t created_at,
                                   const std::string& body, const std::vector<std::string>& tags);

// Writes the given body and tags in one transaction. An unknown id changes nothing.
Result<void> update_manual_note(sqlite::Connection& conn, int64_t id,
                                const std::optional<std::string>& body,
                                const std::optional<std::vector<std::string>>& tags);

Result<void> delete_manual_note(sqlite::Connection& conn, int64_t id);

// The tags column as listed: the strings of a JSON array of strings, else none at all.
std::vector<std::string> tags_from_column(const std::optional<std::string>& text);

}  // namespace km::storage
