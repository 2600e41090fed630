#include "ipc/database_queue.h"

#include <utility>

#include "runtime/guarded.h"

namespace km::ipc {

DatabaseQueue::DatabaseQueue(TaskSpawner spawn)
    : line_(std::make_shared<Line>()), spawn_(std::move(spawn)) {}

void DatabaseQueue::post(std::function<void()> job) {
  {
    MutexLock lock(line_->mutex);
    line_->jobs.push_back(std::move(job));
    if (line_->taken) return;
    line_->taken = true;
  }
  // Runs the line once, or gives it up when it is destroyed without having run.
  struct Turn {
    std::shared_ptr<Line> line;
    bool ran = false;
    ~Turn() {
      if (!ran) abandon(*line);
    }
  };
  auto turn = std::make_shared<Turn>();
  turn->line = line_;
  spawn_("database commands", [turn] {
    turn->ran = true;
    drain(*turn->line);
  });
}

void DatabaseQueue::drain(Line& line) {
  for (;;) {
    std::function<void()> job;
    {
      MutexLock lock(line.mutex);
      if (line.jobs.empty()) {
        line.taken = false;
        return;
      }
      job = std::move(line.jobs.front());
      line.jobs.pop_front();
    }
    // A job that throws must not leave the line taken by a task that has ended.
    (void)runtime::run_guarded("a database command", [&] {
      job();
      // The job's captures (its call's answer) go before the next one starts.
      job = nullptr;
    });
  }
}

void DatabaseQueue::abandon(Line& line) {
  std::deque<std::function<void()>> dropped;
  {
    MutexLock lock(line.mutex);
    dropped.swap(line.jobs);
    line.taken = false;
  }
  // Dropped outside the lock: each rejects its call, which may post again.
}

}  // namespace km::ipc
