// Publishing again the days whose bounds moved: another time zone (the system's or TZ) or
// another start of day gives every logical day other bounds, while the documents of older days
// keep those they were written with. Moved later, the stretch between an old document's end and
// the next new document's start is in none of them (a peer joining later, or a take-back, would
// never get its records); moved earlier, a document's last hours are.
//
// Each pass keeps the bounds of the yesterday and today it published in the setting
// "sync_day_bounds". A pass that finds those dates' bounds changed marks every day this device
// has a document of, and the days beside each, as dirty: the passes then publish them again
// under the new bounds, a bounded number at a time.
#pragma once

#include <string>

#include "app/db.h"
#include "util/app_error.h"

namespace km::sync {

// Takes the Db lock only around database work; lists the sync folder without it. Returns how
// many days were marked (0 when the days did not move). The first pass only notes the bounds.
Result<size_t> mark_moved_days(app::Db& db, const std::string& folder, const std::string& device,
                               const std::string& start_of_day, const std::string& today);

}  // namespace km::sync
