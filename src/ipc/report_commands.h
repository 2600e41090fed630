// The table rows of the daily reports: prompt preview, generation, stored reports, the schedule
// and the category suggestions.
#pragma once

#include "ipc/dispatcher.h"

namespace km::ipc {

void add_report_commands(CommandTable& table);

}  // namespace km::ipc
