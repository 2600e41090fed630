// Timed pauses: recording goes off now and comes back on when the pause is over, unless anything
// switched recording in the meantime (the pause generation tells).
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>

#include "control/context.h"

namespace km::control {

// When a pause is over.
struct PauseEnd {
  enum class Kind {
    // After a length of time (the tray's quarter of an hour, its hour): measured on the time
    // since boot, time asleep included, whatever the wall clock does meanwhile.
    Elapsed,
    // At a moment of the wall clock (the next start of the day): a clock set back makes it
    // come later, one set forward sooner.
    WallClock,
  };
  Kind kind = Kind::Elapsed;
  // Elapsed: the length in seconds; at least one is waited for.
  int64_t seconds = 0;
  // WallClock: the moment, in Unix milliseconds; at least one second from the timer's start.
  int64_t at_ms = 0;
};

// Switches recording off and starts a timer that switches it back on at the end given when
// recording was on before and nothing switched it since. Errors are dropped. The timer keeps the
// context it was given.
void pause_recording(std::shared_ptr<const ControlContext> control, PauseEnd end);

// The timer's body.
void run_pause_timer(const ControlContext& control, PauseEnd end, uint64_t token, bool was_on,
                     std::stop_token stop);

}  // namespace km::control
