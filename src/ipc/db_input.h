// The database as a command input. Every row that takes `Db` uses this one, so a missing
// database is named alike by every command's rejection.
#pragma once

#include <string_view>

#include "app/db.h"
#include "ipc/binding.h"

namespace km::ipc {

// The name of the `Db` managed state in rejections.
inline constexpr std::string_view kDbStateKey = "db";

inline StateInput<app::Db> db_state() { return state_input<app::Db>(kDbStateKey); }

}  // namespace km::ipc
