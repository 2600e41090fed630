#include "runtime/task.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "runtime/guarded.h"
#include "util/mutex.h"

namespace km::runtime {

struct TaskHandle::State {
  std::stop_source stop;
  mutable Mutex mutex;
  mutable CondVar done_cv;
  bool done KM_GUARDED_BY(mutex) = false;
};

void TaskHandle::abort() {
  if (state_) state_->stop.request_stop();
}

std::stop_token TaskHandle::token() const {
  return state_ ? state_->stop.get_token() : std::stop_token();
}

bool TaskHandle::finished() const {
  if (!state_) return true;
  MutexLock lock(state_->mutex);
  return state_->done;
}

bool TaskHandle::wait_for(std::chrono::milliseconds timeout) const {
  if (!state_) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  MutexLock lock(state_->mutex);
  while (!state_->done) {
    if (!state_->done_cv.wait_until(state_->mutex, deadline)) return state_->done;
  }
  return true;
}

void TaskHandle::wait() const {
  if (!state_) return;
  MutexLock lock(state_->mutex);
  while (!state_->done) state_->done_cv.wait(state_->mutex);
}

Result<TaskHandle> spawn(std::string name, std::function<void(std::stop_token)> body) {
  auto state = std::make_shared<TaskHandle::State>();
  try {
    std::thread thread([state, name = std::move(name), body = std::move(body)]() mutable {
      run_guarded("task " + name, [&] { body(state->stop.get_token()); });
      // Release what the body captured before anyone is told it finished.
      body = nullptr;
      MutexLock lock(state->mutex);
      state->done = true;
      state->done_cv.notify_all();
    });
    thread.detach();
  } catch (const std::system_error& error) {
    return fail_other(std::string("cannot start a task: ") + error.what());
  }
  return TaskHandle(std::move(state));
}

bool sleep_for(std::stop_token token, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, token, duration, [] { return false; });
  return !token.stop_requested();
}

bool sleep_for_wall_time(std::stop_token token, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // A deadline of the system clock is a timer on the real-time clock, which the kernel fires
  // at the wake-up once its time has passed; the steady clock's would wait the suspend out.
  cv.wait_until(lock, token, std::chrono::system_clock::now() + duration, [] { return false; });
  return !token.stop_requested();
}

}  // namespace km::runtime
