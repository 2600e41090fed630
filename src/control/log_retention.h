// Deleting logs on request (the delete_logs command) and log retention: once per logical day,
// when enabled, everything recorded before the start of today's logical day minus
// `log_retention_days` days is removed through delete_range.
//
// Each function takes the Db lock itself; call them without holding it. A purge that removes or
// replaces the open timer session announces it with "timer-changed" after releasing the lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/context.h"
#include "util/clock.h"

namespace km::control {

// The body of the delete_logs command: [from, to) in Unix seconds, or everything when all is
// set. Returns the number of event rows affected. Each needs the context's Db.
Result<int64_t> delete_logs(const ControlContext& control, std::optional<int64_t> from,
                            std::optional<int64_t> to, std::optional<bool> all);

// Runs the retention purge now when enabled with at least one day; returns the event count, 0
// when nothing was due.
Result<int64_t> purge_old_logs(const ControlContext& control,
                               const util::Clock& clock = util::system_clock());

// What switching retention on with `days` would remove at once: the logical date whose start
// is the cutoff (records from before it go) and whether anything recorded lies before it.
struct RetentionPreview {
  std::string cutoff_date;
  bool has_older = false;
};
Result<RetentionPreview> preview_log_retention(const ControlContext& control, int64_t days,
                                               const util::Clock& clock = util::system_clock());

// Runs purge_old_logs unless it already succeeded on today's logical date (the setting
// "retention_last_purge"). Never fails: errors are dropped and the next call tries again.
void run_log_retention_if_due(const ControlContext& control,
                              const util::Clock& clock = util::system_clock());

// An integer setting as written: an optional sign and ASCII digits within 64 bits.
std::optional<int64_t> parse_setting_int(std::string_view text);

}  // namespace km::control
