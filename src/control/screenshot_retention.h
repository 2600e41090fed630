// Screenshot retention: every screenshot older than `screenshot_retention_days` days, counted
// back from now (a rolling window, not aligned to logical days), is removed with its file.
// The daily gate runs the purge at most once per logical day.
#pragma once

#include <cstdint>
#include <filesystem>

#include "control/context.h"
#include "storage/sqlite.h"
#include "util/clock.h"

namespace km::control {

// Removes the files, then the rows, of the screenshots captured before now_ms minus the days.
// Returns the rows deleted. The caller holds the Db lock. A file that cannot be removed ends
// the purge before any row is deleted.
Result<int64_t> purge_old_screenshots(const std::filesystem::path& data_dir,
                                      sqlite::Connection& conn, int64_t now_ms, int64_t days);

// Runs the purge unless it already succeeded on today's logical date (the setting
// "screenshot_retention_last_purge"); never fails, failures are logged and retried next call.
// Nothing happens without the context's Db.
void purge_screenshots_daily(const ControlContext& control,
                             const util::Clock& clock = util::system_clock());

}  // namespace km::control
