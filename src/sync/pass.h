// The sync pass: import the other devices' day documents, note and merge rule changes, publish
// this device's documents, and clear the dirty days that were published.
//
// One pass runs at a time (a second caller waits for the first). The Db lock is held only
// around database work, never while the folder is read or written.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/db.h"
#include "util/app_error.h"
#include "util/clock.h"

namespace km::sync {

enum class SyncOutcome { Ran, Disabled, NoFolder, FolderMissing };

// One pass; the first error ends it (what it completed stays, see the steps in the source).
Result<SyncOutcome> run_sync(app::Db& db, const util::Clock& clock = util::system_clock());

// {"ran": bool, "reason": null | "disabled" | "noFolder" | "folderMissing"}.
nlohmann::ordered_json sync_run_result(SyncOutcome outcome);

// The command body of run_sync_now.
Result<nlohmann::ordered_json> run_sync_now(app::Db& db);

}  // namespace km::sync
