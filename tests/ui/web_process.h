// The page's web processes of a test's desktop: WebKit names them, and their environment names
// the desktop's display.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace km::testing {

class XDisplay;

std::vector<pid_t> web_processes(const std::string& display);

// Closes the window "main" to the tray and waits until it is gone and its web process was let
// go (the program started with a short release); false when either did not happen.
bool close_until_released(XDisplay& x, const std::string& display);

// The parent of a process that runs (not one that has ended and waits to be reaped).
std::optional<pid_t> live_parent(pid_t pid);

// The program's processes of a test's desktop with the parent of each: its supervisor and the
// program the supervisor runs (whose parent is the supervisor).
struct ProgramProcess {
  pid_t pid = 0;
  pid_t parent = 0;
};
std::vector<ProgramProcess> program_processes(const std::string& display);

}  // namespace km::testing
