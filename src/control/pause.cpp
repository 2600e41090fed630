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
  auto wait = std::chrono::seconds(std::clamp<int64_t>(seconds, 1, kMaxPauseSecs));
  if (!control.timing.pause_sleep(stop, wait)) return;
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
