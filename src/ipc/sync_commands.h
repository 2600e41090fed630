// The rows of the sync pass, the sync settings, the analytics scope and the data export.
#pragma once

#include "ipc/dispatcher.h"

namespace km::ipc {

// run_sync_now, get_sync_take_back_offer, take_back_sync_documents, go_on_under_sync_name,
// get_sync_settings, set_sync_settings, get_analytics_scope, set_analytics_scope,
// get_foreign_device_count, export_data, import_data. The pass, this device's folder, the sync
// settings (which read the peers' folders) and the data exchange run on tasks (see
// command_table.h).
void add_sync_commands(CommandTable& table);

}  // namespace km::ipc
