#include "runtime/task.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace km::runtime {

struct TaskHandle::State {
  std::stop_source stop;
  mutable std::mutex mutex;
  mutable std::condition_variable done_cv;
  bool done = false;
};

void TaskHandle::abort() {
  if (state_) state_->stop.request_stop();
}

std::stop_token TaskHandle::token() const {
  return state_ ? state_->stop.get_token() : std::stop_token();
}

bool TaskHandle::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

bool TaskHandle::wait_for(std::chrono::milliseconds timeout) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->done_cv.wait_for(lock, timeout, [&] { return state_->done; });
}

void TaskHandle::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->done_cv.wait(lock, [&] { return state_->done; });
}

Result<TaskHandle> spawn(std::function<void(std::stop_token)> body) {
  auto state = std::make_shared<TaskHandle::State>();
  try {
    std::thread thread([state, body = std::move(body)]() mutable {
      body(state->stop.get_token());
      // Release what the body captured before anyone is told it finished.
      body = nullptr;
      std::lock_guard lock(state->mutex);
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

}  // namespace km::runtime
