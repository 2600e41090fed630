// The program assembled: the host configuration it is built with, the desktop facilities in
// their registration order, and the hooks that tie them to the setup sequence and the commands.
#pragma once

#include "shell/host.h"

namespace km::main {

struct HostContext {
  shell::HostConfig host;
};

// The compiled-in configuration: identity, the window, the page's policy and its files.
HostContext app_context();

// Runs the program to its end; returns the exit code.
int run_program(HostContext context, int argc, char** argv);

}  // namespace km::main
