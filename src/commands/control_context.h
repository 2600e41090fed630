// The collaborators of control/ and of the collector, taken from the managed state as it stands
// at the call: the command layer hands them to what it calls below it, and start-up resolves
// them once for its own handlers.
#pragma once

#include "app/app.h"
#include "control/context.h"

namespace km::commands {

// What is not registered stays empty; the system clock and real waits without a Timing.
control::ControlContext control_context(const app::App& app);

}  // namespace km::commands
