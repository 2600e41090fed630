// The logical days whose records changed outside ordinary recording (a range purge), kept in the
// setting "sync_dirty_days" so the next sync pass writes their day documents again.
//
// The caller holds the Db lock; no function opens a transaction of its own, so a caller may run
// them inside its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace km::storage {

// The stored day keys in stored order; an absent or unreadable value is the empty list.
Result<std::vector<std::string>> read_dirty_days(sqlite::Connection& conn);

// Adds the keys: the stored union, ascending and without repeats. An empty list writes nothing.
Result<void> mark_dirty_days(sqlite::Connection& conn, const std::vector<std::string>& days);

// Removes the keys, keeping the order of the others (also those marked since they were read).
Result<void> clear_dirty_days(sqlite::Connection& conn, const std::vector<std::string>& days);

// A count of the marks made in this process, for a reader that clears later: a day marked
// after the count was taken is marked again, and stays when clear_dirty_days_marked_before is
// given that count.
uint64_t dirty_mark_count();
Result<void> clear_dirty_days_marked_before(sqlite::Connection& conn,
                                            const std::vector<std::string>& days,
                                            uint64_t mark_count);

}  // namespace km::storage
