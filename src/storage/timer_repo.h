// The timer_sessions table: the stopwatch's sessions. At most one is open (no end); a unique
// partial index enforces that in the database as well.
//
// Free functions over the open connection; the caller holds the Db lock. Times are Unix seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite.h"

namespace km::storage {

struct TimerSession {
  int64_t id = 0;
  int64_t start = 0;
  std::optional<int64_t> end;  // none while the session runs
  std::string tag;             // empty for an untagged session
  std::optional<std::string> note;
  int64_t created_at = 0;
  bool operator==(const TimerSession&) const = default;
};

// The open session as the stopwatch reads it.
struct RunningTimer {
  int64_t id = 0;
  int64_t start = 0;
  std::string tag;
  std::optional<std::string> note;
  bool operator==(const RunningTimer&) const = default;
};

// The fields an update may change; absent ones stay as stored.
struct TimerSessionChange {
  std::optional<int64_t> start = std::nullopt;
  std::optional<int64_t> end = std::nullopt;
  std::optional<std::string> tag = std::nullopt;
  std::optional<std::string> note = std::nullopt;
};

Result<std::optional<RunningTimer>> find_running_timer(sqlite::Connection& conn);

// Opens a session at start (also its created_at); refused while one is open.
Result<int64_t> start_timer_session(sqlite::Connection& conn, const std::string& tag,
                                    const std::optional<std::string>& note, int64_t start);

// Ends the open session at now, or at its start when now lies before it. Returns 0 or 1.
Result<int64_t> close_running_timer(sqlite::Connection& conn, int64_t now);

// Writes the given fields in one transaction, after checking that the resulting end is not
// before the resulting start. An unknown id changes nothing and is no error.
Result<void> update_timer_session_fields(sqlite::Connection& conn, int64_t id,
                                         const TimerSessionChange& change);

// Sessions overlapping the open interval (from, to), the running one included, by start.
Result<std::vector<TimerSession>> timer_sessions_overlapping(sqlite::Connection& conn, int64_t from,
                                                             int64_t to);

// The tag of the session with the latest start; empty when there is none.
Result<std::string> last_timer_tag(sqlite::Connection& conn);

// Every distinct non-empty tag once, the most recently used (by start) first.
Result<std::vector<std::string>> timer_tag_suggestions(sqlite::Connection& conn);

Result<void> delete_timer_session_by_id(sqlite::Connection& conn, int64_t id);

// Deletes whole sessions overlapping (from, to), the running one when it started before to.
Result<int64_t> delete_timer_sessions_range(sqlite::Connection& conn, std::optional<int64_t> from,
                                            std::optional<int64_t> to);

Result<int64_t> delete_all_timer_sessions(sqlite::Connection& conn);

}  // namespace km::storage
