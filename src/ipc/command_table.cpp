#include "ipc/command_table.h"

#include "shell/app_info.h"

namespace km::ipc {

CommandTable build_command_table() {
  CommandTable table;

  // Application shell.
  table.add(sync_command("get_app_info", shell::get_app_info));
  table.add(sync_command("get_external_links", shell::get_external_links));

  return table;
}

}  // namespace km::ipc
