#include "control/pause.h"

#include <algorithm>
#include <chrono>

#include "app/app_state.h"
#include "app/tasks.h"
#include "control/recording.h"

namespace km::control {
namespace {

// Longer than any pause the tray offers; keeps the milliseconds far from overflowing.
constexpr int64_t kMaxPauseMs = int64_t{366} * 24 * 3600 * 1000;

// The longest single wait of a pause until a time of the day: its end is looked at on the wall
// clock at least this often, whatever a wait does over a step of that clock.
constexpr int64_t kWallCheckMs = 60'000;

// Waits until `clock_ms` shows `until_ms`, in waits of at most `longest_ms`; false when stopped.
template <class Now>
bool wait_until(Now clock_ms, int64_t until_ms, int64_t longest_ms, const platform::SleepFn& sleep,
                std::stop_token stop) {
  for (;;) {
    const int64_t left = until_ms - clock_ms();
    if (left <= 0) return true;
    if (!sleep(stop, std::chrono::milliseconds(std::min(left, longest_ms)))) return false;
  }
}

}  // namespace

void pause_recording(std::shared_ptr<const ControlContext> control, PauseEnd end) {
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
  (void)app::spawn_task(owner, "pause timer",
                        [control = std::move(control), end, token, was_on](std::stop_token stop) {
                          run_pause_timer(*control, end, token, was_on, std::move(stop));
                        });
}

void run_pause_timer(const ControlContext& control, PauseEnd end, uint64_t token, bool was_on,
                     std::stop_token stop) {
  const util::Clock& clock = *control.timing.clock;
  bool over = false;
  if (end.kind == PauseEnd::Kind::Elapsed) {
    // The clock of the time since boot: a suspend counts, a setting of the wall clock does not.
    const int64_t length = std::clamp<int64_t>(end.seconds, 1, kMaxPauseMs / 1000) * 1000;
    over = wait_until([&] { return clock.steady_ms(); }, clock.steady_ms() + length, length,
                      control.timing.pause_sleep, stop);
  } else {
    const int64_t now = clock.now_ms();
    const int64_t at = std::clamp<int64_t>(end.at_ms, now + 1000, now + kMaxPauseMs);
    over = wait_until([&] { return clock.now_ms(); }, at, kWallCheckMs,
                      control.timing.pause_wall_sleep, stop);
  }
  if (!over) return;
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
