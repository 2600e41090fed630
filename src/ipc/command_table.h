// The commands the page can call: each name bound to its body, its inputs in declared order and
// its mode. A command whose body is not built yet is not in the table and answers as unknown.
#pragma once

#include "ipc/dispatcher.h"

namespace km::ipc {

CommandTable build_command_table();

}  // namespace km::ipc
