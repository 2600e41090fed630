#include "support/stopped_process.h"

#include <signal.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/wait.h"

namespace km::testing {
namespace {

// Every thread of the process is in the stopped state ("T" in its stat line).
bool all_threads_stopped(int pid) {
  namespace fs = std::filesystem;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  bool any = false;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    const std::string line = slurp(task.path() / "stat");
    const auto state_at = line.rfind(") ");
    if (state_at == std::string::npos || line.substr(state_at + 2, 1) != "T") return false;
    any = true;
  }
  return !error && any;
}

}  // namespace

bool stop_process(int pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  return eventually([pid] { return all_threads_stopped(pid); });
}

}  // namespace km::testing
