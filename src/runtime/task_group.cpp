#include "runtime/task_group.h"

namespace km::runtime {

TaskGroup::~TaskGroup() {
  stop();
  join();
}

Result<TaskHandle> TaskGroup::spawn(std::string name, std::function<void(std::stop_token)> body) {
  MutexLock lock(mutex_);
  if (stopped_) return fail_other("cannot start a task: the program is ending");
  // A long run of short tasks (pause timers, commands) does not pile up.
  forget_ended();
  auto task = runtime::spawn(std::move(name), std::move(body));
  if (!task) return fail(task.error());
  tasks_.push_back(*task);
  return task;
}

void TaskGroup::stop() {
  std::vector<TaskHandle> running;
  {
    MutexLock lock(mutex_);
    stopped_ = true;
    running = tasks_;
  }
  // Outside the lock: a stop request runs the bodies' stop callbacks right here.
  for (auto& task : running) task.abort();
}

bool TaskGroup::join_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    TaskHandle pending;
    {
      MutexLock lock(mutex_);
      forget_ended();
      if (tasks_.empty()) return true;
      pending = tasks_.front();
    }
    // Waited for without the lock: an ending task may still try to start another one.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero() || !pending.wait_for(left)) {
      MutexLock lock(mutex_);
      forget_ended();
      return tasks_.empty();
    }
  }
}

void TaskGroup::join() {
  while (!join_for(std::chrono::hours(1))) {
  }
}

size_t TaskGroup::size() const {
  MutexLock lock(mutex_);
  return tasks_.size();
}

void TaskGroup::forget_ended() {
  std::erase_if(tasks_, [](const TaskHandle& task) { return task.finished(); });
}

}  // namespace km::runtime
