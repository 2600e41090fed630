// The table rows of the self-updater.
#pragma once

#include "ipc/dispatcher.h"

namespace km::ipc {

// get_update_state, dismiss_update, is_update_supported, check_for_update, install_update.
void add_update_commands(CommandTable& table);

}  // namespace km::ipc
