// The one line of page calls that work with the database.
//
// Another program may hold the database file for seconds; a call waiting for it on the main
// thread would freeze the window. Such calls run here instead, off the main thread, one after
// the other in the order they were posted, so that two writes the page sends in order apply in
// that order and a read sent after a write sees it.
//
// The queue owns no thread: while calls wait it keeps one task of the spawner running that
// takes them in turn, and ends that task when the line is empty. When the spawner drops the
// task unrun (the program is ending), the calls waiting then are dropped with it, which
// rejects each of them. Thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "util/mutex.h"

namespace km::ipc {

// Starts a task of its own for a call's body (the program spawns it in the task group), named
// for the log. A task that is destroyed without running rejects its call.
using TaskSpawner = std::function<void(std::string name, std::function<void()>)>;

class DatabaseQueue {
 public:
  explicit DatabaseQueue(TaskSpawner spawn);

  // Puts the job at the end of the line; it runs on the queue's task once the jobs before it
  // have ended.
  void post(std::function<void()> job);

 private:
  struct Line {
    Mutex mutex;
    std::deque<std::function<void()>> jobs KM_GUARDED_BY(mutex);
    // A task takes the jobs, or has been handed to the spawner and will.
    bool taken KM_GUARDED_BY(mutex) = false;
  };

  // The task's body: the jobs in turn until none is left.
  static void drain(Line& line);
  // A task that will never run gives its jobs up.
  static void abandon(Line& line);

  std::shared_ptr<Line> line_;
  TaskSpawner spawn_;
};

}  // namespace km::ipc
