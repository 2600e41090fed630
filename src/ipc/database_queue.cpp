#include "ipc/database_queue.h"

#include <utility>

#include "runtime/guarded.h"

namespace km::ipc {

DatabaseQueue::DatabaseQueue(TaskSpawner spawn)
    : line_(std::make_shared<Line>()), spawn_(std::move(spawn)) {}

void DatabaseQueue::on_writes_waiting(std::function<void(bool waiting)> changed) {
  writes_waiting_changed_ = std::move(changed);
}

void DatabaseQueue::post(std::function<void()> job, Access access) {
  bool began_waiting = false;
  {
    MutexLock lock(line_->mutex);
    if (access == Access::Write) line_->last_write = std::chrono::steady_clock::now();
    if (access == Access::Write && line_->holding) {
      began_waiting = line_->held.empty();
      line_->held.push_back(std::move(job));
    } else {
      line_->jobs.push_back(std::move(job));
    }
  }
  if (began_waiting) {
    if (writes_waiting_changed_) writes_waiting_changed_(true);
    return;
  }
  run_line();
}

void DatabaseQueue::hold_writes() {
  MutexLock lock(line_->mutex);
  line_->holding = true;
}

void DatabaseQueue::release_writes(std::function<void()> first) {
  bool were_waiting = false;
  {
    MutexLock lock(line_->mutex);
    if (!line_->holding) return;
    line_->holding = false;
    were_waiting = !line_->held.empty();
    // The held writes were posted before what waits in the line now.
    while (!line_->held.empty()) {
      line_->jobs.push_front(std::move(line_->held.back()));
      line_->held.pop_back();
    }
    if (first) line_->jobs.push_front(std::move(first));
    if (line_->jobs.empty()) return;
  }
  if (were_waiting && writes_waiting_changed_) writes_waiting_changed_(false);
  run_line();
}

bool DatabaseQueue::holding_writes() const {
  MutexLock lock(line_->mutex);
  return line_->holding;
}

bool DatabaseQueue::writes_waiting() const {
  MutexLock lock(line_->mutex);
  return !line_->held.empty();
}

std::chrono::steady_clock::time_point DatabaseQueue::last_write_posted() const {
  MutexLock lock(line_->mutex);
  return line_->last_write;
}

void DatabaseQueue::run_line() {
  {
    MutexLock lock(line_->mutex);
    if (line_->taken || line_->jobs.empty()) return;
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
