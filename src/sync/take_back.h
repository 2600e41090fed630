// The take-back command: this device's documents back from its folder into the database.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/db.h"
#include "util/app_error.h"
#include "util/clock.h"

namespace km::sync {

// Takes this device's documents back from its folder into the database (take_back_own_documents)
// and then runs a pass, as the user chose for a folder another installation wrote: {"ran",
// "reason" as run_sync_now gives them, "documents": the days whose missing records came back,
// "keptDays": the days on which what was deleted stayed out, "rules": whether this device's rules
// came back}.
Result<nlohmann::ordered_json> take_back_sync_documents(
    app::Db& db, const util::Clock& clock = util::system_clock());

}  // namespace km::sync
