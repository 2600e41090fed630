#include "ui/web_process.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ui/desktop_session.h"
#include "ui/x_display.h"

namespace km::testing {

std::optional<pid_t> live_parent(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  const size_t after_name = stat.rfind(')');
  if (after_name == std::string::npos || after_name + 2 > stat.size()) return std::nullopt;
  std::istringstream fields(stat.substr(after_name + 2));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  if (!fields || state == 'Z') return std::nullopt;
  return parent;
}

namespace {

// The live processes whose name is `name` (or begins with it, unless whole) and whose environment
// names the display, each with its parent.
std::vector<ProgramProcess> processes_named(const std::string& name, bool whole,
                                            const std::string& display) {
  std::vector<ProgramProcess> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string found_name;
    if (!std::getline(comm, found_name) || found_name.rfind(name, 0) != 0) continue;
    if (whole && found_name != name) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variables((std::istreambuf_iterator<char>(environ)), {});
    if (variables.find(std::string("DISPLAY=") + display + '\0') == std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stoi(entry.path().filename().string()));
    if (auto parent = live_parent(pid)) found.push_back({pid, *parent});
  }
  return found;
}

}  // namespace

std::vector<pid_t> web_processes(const std::string& display) {
  std::vector<pid_t> found;
  for (const auto& process : processes_named("WebKitWebProces", false, display)) {
    found.push_back(process.pid);
  }
  return found;
}

std::vector<ProgramProcess> program_processes(const std::string& display) {
  return processes_named("kestrowmark", true, display);
}

bool close_until_released(XDisplay& x, const std::string& display) {
  auto window = x.find("main");
  if (!window) return false;
  x.request_close(window->id);
  return wait_until([&] { return !x.find("main").has_value(); }) &&
         wait_until([&] { return web_processes(display).empty(); });
}

}  // namespace km::testing
