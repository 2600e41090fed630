#include "control/pause.h"

#include <algorithm>
#include <chrono>

#include "app/app_state.h"
#include "app/tasks.h"
#include "control/recording.h"

namespace km::control {
namespace {

// Longer than any pause the tray offers; keeps the milliseconds far from overflowing.
constexpr int64_t kMaxPauseSecs = int64_t{366} * 24 * 3600;

// The longest single wait of a pause timer. A wait stands still while the machine sleeps, so
// the end of the pause is checked against the wall clock at least this often after a wake-up.
constexpr int64_t kPauseCheckMs = 60'000;

}  // namespace

void pause_recording(std::shared_ptr<const ControlContext> control, int64_t seconds) {
  if (!control || !control->recording || control->app == nullptr) return;
  const auto& recording = control->recording;
  bool was_on = false;
  {
    MutexLock lock(recording->mutex);
    was_on = recording->recording;
  }
  (void)set_recording_state(*control, false);
  uint64_t token = 0;
  {
    MutexLock lock(recording->mutex);
    token = recording->pause_generation;
  }
  // The handle is not kept: only the generation can make the timer moot.
  const app::App& owner = *control->app;
  (void)app::spawn_task(
      owner, "pause timer",
      [control = std::move(control), seconds, token, was_on](std::stop_token stop) {
        run_pause_timer(*control, seconds, token, was_on, std::move(stop));
      });
}

void run_pause_timer(const ControlContext& control, int64_t seconds, uint64_t token, bool was_on,
                     std::stop_token stop) {
  // The pause ends at a time of the day, not after so much time awake: a pause that a closed
  // lid outlasts is over when the machine wakes.
  const util::Clock& clock = *control.timing.clock;
  const int64_t ends_at = clock.now_ms() + std::clamp<int64_t>(seconds, 1, kMaxPauseSecs) * 1000;
  for (;;) {
    const int64_t left = ends_at - clock.now_ms();
    if (left <= 0) break;
    const int64_t wait = std::min(left, kPauseCheckMs);
    if (!control.timing.pause_sleep(stop, std::chrono::milliseconds(wait))) return;
  }
  const auto& recording = control.recording;
  if (!recording) return;
  bool resume = false;
  {
    MutexLock lock(recording->mutex);
    resume = recording->pause_generation == token && !recording->recording && was_on;
  }
  if (resume) (void)set_recording_state(control, true);
}

}  // namespace km::control
