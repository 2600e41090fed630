// The announcement of the open stopwatch session: the event "timer-changed" to the page and the
// tray tooltip. Whatever changes timer sessions (the stopwatch commands, a log purge) calls it
// after releasing the Db lock, since the tooltip refresh takes the lock again.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "control/context.h"
#include "storage/timer_repo.h"

namespace km::control {

inline constexpr const char* kTimerChangedEvent = "timer-changed";

// The JSON form the page reads: members in the order id, start, tag, note; no session as null.
nlohmann::ordered_json running_timer_json(const std::optional<storage::RunningTimer>& timer);

// Emits "timer-changed" with the open session (or null) and refreshes the tray tooltip, when
// there is an icon. Never fails. Call it without holding the Db lock.
void emit_timer_changed(const ControlContext& control,
                        const std::optional<storage::RunningTimer>& timer);

}  // namespace km::control
