// The announcement of the open stopwatch session: the event "timer-changed" to the page and the
// tray tooltip. Whatever changes timer sessions (the stopwatch commands, a log purge) calls it
// after releasing the Db lock, since the tooltip refresh takes the lock again.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "control/context.h"
#include "storage/timer_repo.h"
#include "util/lang.h"
#include "util/mutex.h"

namespace km::control {

inline constexpr const char* kTimerChangedEvent = "timer-changed";

// The JSON form the page reads: members in the order id, start, tag, note; no session as null.
nlohmann::ordered_json running_timer_json(const std::optional<storage::RunningTimer>& timer);

// Emits "timer-changed" with the open session (or null) and refreshes the tray tooltip, when
// there is an icon. Never fails. Call it without holding the Db lock.
void emit_timer_changed(const ControlContext& control,
                        const std::optional<storage::RunningTimer>& timer);

// What the tooltip showed besides the recording fault, as last read.
struct TooltipMemory {
  Mutex mutex;
  std::optional<util::Lang> lang KM_GUARDED_BY(mutex);
  std::optional<std::string> running_tag KM_GUARDED_BY(mutex);
};

// Sets the tray tooltip from the UI language, the open session and the recording fault and the
// sync refusal in AppState. The first two are read afresh; when they cannot be (another program
// holds the database, which is when faults come), the ones `memory` kept stay. Nothing without an
// icon. Call it without holding any lock.
void refresh_tray_tooltip(const ControlContext& control, TooltipMemory& memory);

}  // namespace km::control
