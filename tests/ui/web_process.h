// The page's web processes of a test's desktop: WebKit names them, and their environment names
// the desktop's display.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace km::testing {

std::vector<pid_t> web_processes(const std::string& display);

}  // namespace km::testing
