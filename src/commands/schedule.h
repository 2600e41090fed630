// The daily report time the scheduler reads on each pass: "HH:MM", or the text "null" for no
// automatic report. Synchronous; each takes the Db lock for its one setting access.
#pragma once

#include <optional>
#include <string>

#include "app/db.h"
#include "util/app_error.h"

namespace km::commands {

// The stored time; none when the key is missing or holds "null".
Result<std::optional<std::string>> get_schedule(app::Db& db);

// Stores the time, or "null" for none. A time must be exactly two ASCII digits below 24, ':'
// and two below 60; anything else is refused and nothing is stored.
Result<void> set_schedule(app::Db& db, const std::optional<std::string>& time);

}  // namespace km::commands
