// GenState: report generation's one slot (at most one report run in the whole program), the
// cancellation token of the run holding it, and what the daily scheduler remembers between its
// passes. Nothing is persisted; a start begins idle.
//
// Every field is guarded by mutex, taken only for the field accesses themselves: never across a
// wait, an engine request or database work, never together with the Db lock.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "runtime/task.h"
#include "util/mutex.h"

namespace km::app {

// A failed scheduled run: its logical date and when it may be tried again.
struct AutoFailure {
  std::string date;
  int64_t retry_at = 0;  // Unix seconds
  bool operator==(const AutoFailure&) const = default;
};

struct GenState {
  Mutex mutex;
  bool busy KM_GUARDED_BY(mutex) = false;
  // The program is ending: no run claims the slot any more.
  bool ending KM_GUARDED_BY(mutex) = false;
  // A handle of the running claim's token; a fresh token per claim, so a late cancel never
  // reaches the next run.
  std::optional<std::stop_source> cancel KM_GUARDED_BY(mutex);
  std::optional<std::string> last_failure_notified_date KM_GUARDED_BY(mutex);
  std::optional<AutoFailure> last_auto_failure KM_GUARDED_BY(mutex);
  // The date whose scheduled run the user cancelled: not started again that day.
  std::optional<std::string> cancelled_auto_date KM_GUARDED_BY(mutex);
  std::optional<runtime::TaskHandle> scheduler KM_GUARDED_BY(mutex);
};

}  // namespace km::app
