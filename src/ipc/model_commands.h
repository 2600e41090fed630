// The table rows of the model commands: download, listing, deletion, cancellation, disk and
// memory figures, the former engine's folders and the model check.
#pragma once

#include "ipc/dispatcher.h"

namespace km::ipc {

// llm_download_model, llm_list_installed, llm_delete_model, llm_cancel_download,
// llm_free_disk_bytes, detect_legacy_assets, delete_legacy_assets, get_system_specs,
// llm_verify.
void add_model_commands(CommandTable& table);

}  // namespace km::ipc
