// The stopwatch commands: timer sessions started, stopped, toggled, edited, deleted and listed
// by the page and the global hotkey. Every command that changes sessions announces the open
// session afterwards with the event "timer-changed" and shows it in the tray tooltip.
//
// Each command takes the Db lock for one step at a time and releases it before announcing, since
// the tooltip refresh takes the lock again (it is not re-entrant). "Now" is the clock in whole
// Unix seconds, 0 before 1970.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "state/db.h"
#include "storage/timer_repo.h"
#include "util/clock.h"

namespace km::commands {

inline constexpr const char* kTimerChangedEvent = "timer-changed";

// The JSON forms the page reads: members in the order id, start, tag, note, and id, start, end,
// tag, note, created_at; absent values as null.
nlohmann::ordered_json running_timer_json(const std::optional<storage::RunningTimer>& timer);
nlohmann::ordered_json timer_session_json(const storage::TimerSession& session);

// Emits "timer-changed" with the open session (or null) and refreshes the tray tooltip. Never
// fails. Call it without holding the Db lock.
void emit_timer_changed(const shell::App& app, const std::optional<storage::RunningTimer>& timer);

Result<int64_t> start_timer(state::Db& db, const shell::App& app, const std::string& tag,
                            const std::optional<std::string>& note,
                            const util::Clock& clock = util::system_clock());

Result<void> stop_timer(state::Db& db, const shell::App& app,
                        const util::Clock& clock = util::system_clock());

// Stops the open session (result none), or starts one with the tag of the latest session and no
// note (result the new session). What the stopwatch hotkey runs.
Result<std::optional<storage::RunningTimer>> toggle_timer(
    state::Db& db, const shell::App& app, const util::Clock& clock = util::system_clock());

Result<std::optional<storage::RunningTimer>> get_running_timer(state::Db& db);

// The sessions overlapping the logical day, whole, by start.
Result<std::vector<storage::TimerSession>> list_timer_sessions(state::Db& db,
                                                               const std::string& date);

// Absent fields stay unchanged; an end cannot be cleared. An unknown id is no error.
Result<void> update_timer_session(state::Db& db, const shell::App& app, int64_t id,
                                  const storage::TimerSessionChange& change);

Result<void> delete_timer_session(state::Db& db, const shell::App& app, int64_t id);

Result<std::vector<std::string>> get_tag_suggestions(state::Db& db);

}  // namespace km::commands
