// The table rows of the daily reports: prompt preview, generation, stored reports, schedule.
#pragma once

#include "ipc/dispatcher.h"

namespace km::ipc {

void add_report_commands(CommandTable& table);

}  // namespace km::ipc
