// Timed pauses: recording goes off now and comes back on after the delay, unless anything
// switched recording in the meantime (the pause generation tells).
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "control/context.h"

namespace km::control {

// Switches recording off and starts a timer that switches it back on after `seconds` (at least
// one) when recording was on before and nothing switched it since. Errors are dropped.
// The timer keeps the context it was given.
void pause_recording(std::shared_ptr<const ControlContext> control, int64_t seconds);

// The timer's body.
void run_pause_timer(const ControlContext& control, int64_t seconds, uint64_t token, bool was_on,
                     std::stop_token stop);

}  // namespace km::control
