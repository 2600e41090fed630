// Running a shell command from a test and reading what it printed.
#pragma once

#include <string>

namespace km::testing {

// What the command wrote to standard output; empty when it could not be run.
std::string command_output(const std::string& command);

}  // namespace km::testing
