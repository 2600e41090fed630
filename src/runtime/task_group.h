// The tasks the program owns. At its end the owner stops the group (every task is asked to stop
// and no new one starts) and joins it: it waits until every body has returned and released what
// it captured, so nothing of a task outlives what it uses (the database, the window).
//
// Thread-safe. A task may start another one while it runs; once the group stops, such a start
// is refused.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/task.h"
#include "util/mutex.h"

namespace km::runtime {

class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  // Stops and joins whatever still runs.
  ~TaskGroup();

  // Starts the body as a task of the group under its name (see runtime::spawn); an error once
  // the group stops or when the system refuses a thread.
  Result<TaskHandle> spawn(std::string name, std::function<void(std::stop_token)> body);

  // Asks every task to stop and refuses new ones; returns at once.
  void stop();
  // Waits at most the timeout for the tasks to end; true when none is left. A caller can serve
  // what the tasks wait for between two calls.
  bool join_for(std::chrono::milliseconds timeout);
  // Waits until every task ended.
  void join();

  // The tasks started and not yet seen to end.
  size_t size() const;

 private:
  // Drops the tasks that have ended.
  void forget_ended() KM_REQUIRES(mutex_);

  mutable Mutex mutex_;
  bool stopped_ KM_GUARDED_BY(mutex_) = false;
  std::vector<TaskHandle> tasks_ KM_GUARDED_BY(mutex_);
};

}  // namespace km::runtime
