// The first step of the program's end, once its event loop has stopped: nothing that talks to
// the model or the update server goes on or starts again, and nothing waits any longer for a
// database file another program holds, so the tasks can be joined without waiting on either and
// no model server outlives the process.
#pragma once

#include "app/app.h"

namespace km::main {

// Cancels the running report run (its end is recorded as cancelled, not as a failure), refuses
// every later one, and stops the model server; from here on the engine starts none. Ends the
// update check or download under way, and fails every later one at once. A statement waiting for
// another connection's lock on the database fails now, and every later one fails instead of
// waiting. Blocks while a server start is giving up. On the main thread, not from inside a task.
void begin_program_end(const app::App& app);

}  // namespace km::main
