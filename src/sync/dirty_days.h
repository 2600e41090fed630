// The logical days whose records changed outside ordinary recording (a range purge), kept in the
// setting "sync_dirty_days" so the next sync pass writes their day documents again.
//
// The caller holds the Db lock; no function opens a transaction of its own, so a caller may run
// them inside its own.
#pragma once

#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace km::sync {

// The stored day keys in stored order; an absent or unreadable value is the empty list.
Result<std::vector<std::string>> read_dirty_days(sqlite::Connection& conn);

// Adds the keys: the stored union, ascending and without repeats. An empty list writes nothing.
Result<void> mark_dirty_days(sqlite::Connection& conn, const std::vector<std::string>& days);

// Removes the keys, keeping the order of the others (also those marked since they were read).
Result<void> clear_dirty_days(sqlite::Connection& conn, const std::vector<std::string>& days);

}  // namespace km::sync
