#include "control/pause.h"

#include <algorithm>
#include <chrono>

#include "app/app_state.h"
#include "app/tasks.h"
#include "control/recording.h"
#include "platform/probes.h"
#include "runtime/task.h"

namespace km::control {
namespace {

// Longer than any pause the tray offers; keeps the milliseconds far from overflowing.
constexpr int64_t kMaxPauseSecs = int64_t{366} * 24 * 3600;

}  // namespace

void pause_recording(const std::shared_ptr<app::App>& app, int64_t seconds) {
  auto recording = app->try_state<app::AppState>();
  if (!recording) return;
  bool was_on = false;
  {
    std::lock_guard lock(recording->mutex);
    was_on = recording->recording;
  }
  (void)set_recording_state(app, false);
  uint64_t token = 0;
  {
    std::lock_guard lock(recording->mutex);
    token = recording->pause_generation;
  }
  // The handle is not kept: only the generation can make the timer moot.
  (void)app::spawn_task(*app, [app, seconds, token, was_on](std::stop_token stop) {
    run_pause_timer(app, seconds, token, was_on, std::move(stop));
  });
}

void run_pause_timer(const std::shared_ptr<app::App>& app, int64_t seconds, uint64_t token,
                     bool was_on, std::stop_token stop) {
  auto timing = app->try_state<platform::Timing>();
  auto wait = std::chrono::seconds(std::clamp<int64_t>(seconds, 1, kMaxPauseSecs));
  bool slept = timing ? timing->pause_sleep(stop, wait) : runtime::sleep_for(stop, wait);
  if (!slept) return;
  auto recording = app->try_state<app::AppState>();
  if (!recording) return;
  bool resume = false;
  {
    std::lock_guard lock(recording->mutex);
    resume = recording->pause_generation == token && !recording->recording && was_on;
  }
  if (resume) (void)set_recording_state(app, true);
}

}  // namespace km::control
