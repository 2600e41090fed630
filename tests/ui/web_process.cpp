#include "ui/web_process.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ui/desktop_session.h"
#include "ui/x_display.h"

namespace km::testing {

std::vector<pid_t> web_processes(const std::string& display) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind("WebKitWebProces", 0) != 0) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variables((std::istreambuf_iterator<char>(environ)), {});
    if (variables.find(std::string("DISPLAY=") + display + '\0') == std::string::npos) continue;
    found.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
  }
  return found;
}

bool close_until_released(XDisplay& x, const std::string& display) {
  auto window = x.find("main");
  if (!window) return false;
  x.request_close(window->id);
  return wait_until([&] { return !x.find("main").has_value(); }) &&
         wait_until([&] { return web_processes(display).empty(); });
}

}  // namespace km::testing
