#include "runtime/task.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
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

namespace {

// Waits until the timer fires or the token is stopped; false when the descriptors fail.
bool wait_for_timer_or_stop(int timer, std::stop_token token) {
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0) return false;
  bool waited = true;
  {
    std::stop_callback on_stop(token, [wake] {
      const uint64_t one = 1;
      (void)!::write(wake, &one, sizeof one);
    });
    pollfd fds[] = {{.fd = timer, .events = POLLIN, .revents = 0},
                    {.fd = wake, .events = POLLIN, .revents = 0}};
    int ready = 0;
    while ((ready = ::poll(fds, 2, -1)) < 0 && errno == EINTR) {
    }
    waited = ready > 0;
  }
  ::close(wake);
  return waited;
}

}  // namespace

bool sleep_for_elapsed_time(std::stop_token token, std::chrono::milliseconds duration) {
  if (token.stop_requested()) return false;
  // A timer on the boot-time clock: the kernel fires it at the wake-up once its time has passed
  // and leaves it alone when the wall clock is set.
  const int timer = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC);
  if (timer >= 0) {
    const int64_t ms = std::max<int64_t>(duration.count(), 0);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    // Zero would disarm the timer.
    when.it_value.tv_nsec = ms == 0 ? 1 : static_cast<long>(ms % 1000) * 1'000'000;
    const bool waited =
        ::timerfd_settime(timer, 0, &when, nullptr) == 0 && wait_for_timer_or_stop(timer, token);
    ::close(timer);
    if (waited) return !token.stop_requested();
  }
  // Without the descriptors: a wait that stands still while the machine sleeps.
  return sleep_for(token, duration);
}

}  // namespace km::runtime
