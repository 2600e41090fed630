// What the page's web process inherits from the program: WebKit starts it with the program's
// environment, so the choices are made there, before anything else runs.
#pragma once

#include <gio/gio.h>

namespace km::shell {

// The script engine's options for the page's process. A value already in the environment (the
// user's or a test's choice) is kept. Call first in main(), while no other thread exists.
void prepare_page_process_environment();

// A launch context for the programs the user opens from the window (a browser, a mail program):
// they get the environment without the options set above for the page alone. Owned by the caller.
GAppLaunchContext* new_outside_launch_context();

}  // namespace km::shell
