// Timed pauses: recording goes off now and comes back on after the delay, unless anything
// switched recording in the meantime (the pause generation tells).
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "app/app.h"

namespace km::control {

// Switches recording off and starts a timer that switches it back on after `seconds` (at least
// one) when recording was on before and nothing switched it since. Errors are dropped.
void pause_recording(const std::shared_ptr<app::App>& app, int64_t seconds);

// The timer's body.
void run_pause_timer(const std::shared_ptr<app::App>& app, int64_t seconds, uint64_t token,
                     bool was_on, std::stop_token stop);

}  // namespace km::control
