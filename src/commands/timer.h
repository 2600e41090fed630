// The stopwatch commands: timer sessions started, stopped, toggled, edited, deleted and listed
// by the page and the global hotkey. Every command that changes sessions announces the open
// session afterwards with the event "timer-changed" and shows it in the tray tooltip.
//
// Each command takes the Db lock for one step at a time and releases it before announcing, since
// the tooltip refresh takes the lock again (it is not re-entrant). "Now" is the clock in whole
// Unix seconds, 0 before 1970.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/db.h"
#include "control/timer_events.h"
#include "storage/timer_repo.h"
#include "util/clock.h"

namespace km::commands {

// The JSON form of a session the page reads: members in the order id, start, end, tag, note,
// created_at; absent values as null. The open session's form is control::running_timer_json.
nlohmann::ordered_json timer_session_json(const storage::TimerSession& session);

Result<int64_t> start_timer(app::Db& db, const app::App& app, const std::string& tag,
                            const std::optional<std::string>& note,
                            const util::Clock& clock = util::system_clock());

Result<void> stop_timer(app::Db& db, const app::App& app,
                        const util::Clock& clock = util::system_clock());

// Stops the open session (result none), or starts one with the tag of the latest session and no
// note (result the new session). What the stopwatch hotkey runs.
Result<std::optional<storage::RunningTimer>> toggle_timer(
    app::Db& db, const app::App& app, const util::Clock& clock = util::system_clock());

Result<std::optional<storage::RunningTimer>> get_running_timer(app::Db& db);

// The sessions overlapping the logical day, whole, by start.
Result<std::vector<storage::TimerSession>> list_timer_sessions(app::Db& db,
                                                               const std::string& date);

// Absent fields stay unchanged; an end cannot be cleared. An unknown id is no error.
Result<void> update_timer_session(app::Db& db, const app::App& app, int64_t id,
                                  const storage::TimerSessionChange& change);

Result<void> delete_timer_session(app::Db& db, const app::App& app, int64_t id);

Result<std::vector<std::string>> get_tag_suggestions(app::Db& db);

}  // namespace km::commands
