// The recording switch: the stored setting "recording_enabled", the flag in AppState and the
// collector task always agree, and the tray and the page are told of every change.
//
// Thread-safe; callers come from the main thread (tray, commands) and from pause timers. Needs
// the context's Db and AppState; the tray's icon and toggle item are used when there are any.
#pragma once

#include "control/context.h"
#include "util/app_error.h"

namespace km::control {

// Stores the wanted state, updates the flag, the tray and the page ("recording-changed"), then
// starts or stops the collector to match the flag as it stands at that moment. Every call
// raises the pause generation, even one whose settings write fails; on such a failure nothing
// else changes and the Db error is returned.
Result<void> set_recording_state(const ControlContext& control, bool enabled);

// False without a recording state.
bool is_recording(const ControlContext& control);

}  // namespace km::control
