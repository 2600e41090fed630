// The commands the page can call: each name bound to its body, its inputs in declared order and
// its mode. A command whose body is not built yet is not in the table and answers as unknown.
//
// Asynchronous (run on a task, answered when it ends) are the commands that wait on the language
// model or the network, and every command that reads or writes a file the user chose or the sync
// folder: run_sync_now, get_sync_take_back_offer, take_back_sync_documents, go_on_under_sync_name,
// get_sync_settings, set_sync_settings, export_data, import_data, export_categories,
// import_categories, export_analytics_csv and export_report_md. Such work can take many seconds on
// a large store, and the window must keep answering meanwhile; the page awaits each answer either
// way, and answers and errors are the same as when they ran on the main thread.
#pragma once

#include "ipc/dispatcher.h"

namespace km::ipc {

CommandTable build_command_table();

}  // namespace km::ipc
