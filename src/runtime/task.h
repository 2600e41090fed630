// Background tasks: each runs on a thread of its own until its body returns, and can be
// aborted. An abort is a request: the body sees it at its next cancellable sleep (or wherever
// it checks its stop token), so work between two sleeps always completes. A body that throws
// ends its task, not the program: the exception is logged with the task's name.
//
// Thread-safe. Dropping a handle neither aborts nor waits for the task: it keeps running
// unnoticed (a pause timer, for instance), holding what its body captured.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "util/app_error.h"

namespace km::runtime {

class TaskHandle {
 public:
  TaskHandle() = default;

  // Asks the task to stop; returns at once.
  void abort();
  bool finished() const;
  // Waits until the body returned (and what it captured was released); false on timeout.
  bool wait_for(std::chrono::milliseconds timeout) const;
  void wait() const;

  // The stop token the task's body was given: equal tokens mean the same task.
  std::stop_token token() const;

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend Result<TaskHandle> spawn(std::string name, std::function<void(std::stop_token)> body);
  struct State;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts the body on a new thread; an error when the system refuses a thread. The name ("report
// scheduler") says in the log which task failed.
Result<TaskHandle> spawn(std::string name, std::function<void(std::stop_token)> body);

// Sleeps for the duration unless the token is stopped first; false when it was (at once when
// it already is).
bool sleep_for(std::stop_token token, std::chrono::milliseconds duration);

// As sleep_for, with the time measured on the wall clock, which goes on while the machine
// sleeps: a wait whose end passed during a suspend ends when the machine wakes, and one over a
// step of the wall clock ends when the clock shows its end.
bool sleep_for_wall_time(std::stop_token token, std::chrono::milliseconds duration);

// As sleep_for, with the time measured on the clock of the time since boot, which goes on while
// the machine sleeps and which no setting of the wall clock moves: a wait whose end passed
// during a suspend ends when the machine wakes.
bool sleep_for_elapsed_time(std::stop_token token, std::chrono::milliseconds duration);

}  // namespace km::runtime
