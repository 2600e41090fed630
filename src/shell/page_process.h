// What the page's web process inherits from the program: WebKit starts it with the program's
// environment, so the choices are made there, before anything else runs.
#pragma once

namespace km::shell {

// The script engine's options for the page's process. A value already in the environment (the
// user's or a test's choice) is kept. Call first in main(), while no other thread exists.
void prepare_page_process_environment();

}  // namespace km::shell
