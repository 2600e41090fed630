// Child processes that die with the program: started with an argument list and extra
// environment, standard output discarded, standard error to a pipe the owner reads, every
// other descriptor closed in the child. The child is killed when the program ends, also when
// the program is killed or crashes.
//
// A ChildProcess belongs to one owner at a time; read_error may run on another thread than
// running() and kill_and_wait(). ProcessSpawner is thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/app_error.h"

namespace km::platform {

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Set in the child's environment (replacing inherited values of the same names).
  std::vector<std::pair<std::string, std::string>> env;
};

struct ErrorRead {
  size_t bytes = 0;    // 0 with ended false: nothing came within the wait
  bool ended = false;  // the child closed its standard error (it usually ended)
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int pid() const = 0;
  // Waits at most `wait` for the child's standard error and reads what is there.
  virtual ErrorRead read_error(char* buffer, size_t capacity, std::chrono::milliseconds wait) = 0;
  // False once the child has ended (it is then reaped). A child whose main thread has ended
  // counts as ended: it is killed and reaped here.
  virtual bool running() = 0;
  // Kills the child if it still runs and waits until it has ended; safe to call twice.
  virtual void kill_and_wait() = 0;
};

class ProcessSpawner {
 public:
  virtual ~ProcessSpawner() = default;
  // Fails with the system's text when the program cannot be started.
  virtual Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) = 0;
};

}  // namespace km::platform
