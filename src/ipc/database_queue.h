// The one line of page calls that work with the database.
//
// Another program may hold the database file for seconds; a call waiting for it on the main
// thread would freeze the window. Such calls run here instead, off the main thread, one after
// the other in the order they were posted, so that two writes the page sends in order apply in
// that order and a read sent after a write sees it.
//
// While the file's check runs (storage/file_check) a write cannot reach the file. The line then
// holds the writes back, in their order, and lets the reads go past them, so that no screen waits
// for a write that waits for the check; once the check has passed, the writes go first, then
// whatever was posted after them.
//
// The queue owns no thread: while calls wait it keeps one task of the spawner running that
// takes them in turn, and ends that task when the line is empty. When the spawner drops the
// task unrun (the program is ending), the calls waiting then are dropped with it, which
// rejects each of them; held writes are dropped with the queue. Thread-safe.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "util/mutex.h"

namespace km::ipc {

// Starts a task of its own for a call's body (the program spawns it in the task group), named
// for the log. A task that is destroyed without running rejects its call.
using TaskSpawner = std::function<void(std::string name, std::function<void()>)>;

// Whether a job may write into the database. Every job counts as a writer unless it is known
// to read only.
enum class Access { Read, Write };

class DatabaseQueue {
 public:
  explicit DatabaseQueue(TaskSpawner spawn);

  // Puts the job at the end of the line; it runs on the queue's task once the jobs before it
  // have ended (a held write: once the writes are let go).
  void post(std::function<void()> job, Access access = Access::Write);

  // From now on writes wait in their order, until release_writes(); reads go on.
  void hold_writes();
  // Lets the held writes go, after `first` when given, before everything posted after them.
  void release_writes(std::function<void()> first = {});

  // Whether writes are held back now (between hold_writes and release_writes).
  bool holding_writes() const;
  // Whether a write is held now.
  bool writes_waiting() const;
  // When the last write was posted (the queue's making before the first).
  std::chrono::steady_clock::time_point last_write_posted() const;
  // Told (outside the queue's lock, on the posting or releasing thread) when writes begin or end
  // to be held back. Set once, before anything is posted.
  void on_writes_waiting(std::function<void(bool waiting)> changed);

 private:
  struct Line {
    Mutex mutex;
    std::deque<std::function<void()>> jobs KM_GUARDED_BY(mutex);
    // A task takes the jobs, or has been handed to the spawner and will.
    bool taken KM_GUARDED_BY(mutex) = false;
    bool holding KM_GUARDED_BY(mutex) = false;
    std::deque<std::function<void()>> held KM_GUARDED_BY(mutex);
    std::chrono::steady_clock::time_point last_write KM_GUARDED_BY(mutex) =
        std::chrono::steady_clock::now();
  };

  // Hands the line to a task unless one has it; called with a job in it.
  void run_line();
  // The task's body: the jobs in turn until none is left.
  static void drain(Line& line);
  // A task that will never run gives its jobs up.
  static void abandon(Line& line);

  std::shared_ptr<Line> line_;
  TaskSpawner spawn_;
  std::function<void(bool)> writes_waiting_changed_;
};

}  // namespace km::ipc
