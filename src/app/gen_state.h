// GenState: report generation's one slot (at most one report run in the whole program), the
// cancellation token of the run holding it, and what the daily scheduler remembers between its
// passes. Nothing is persisted; a start begins idle.
//
// Every field is guarded by mutex, taken only for the field accesses themselves: never across a
// wait, an engine request or database work, never together with the Db lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "runtime/task.h"

namespace km::app {

// A failed scheduled run: its logical date and when it may be tried again.
struct AutoFailure {
  std::string date;
  int64_t retry_at = 0;  // Unix seconds
  bool operator==(const AutoFailure&) const = default;
};

struct GenState {
  std::mutex mutex;
  // Guarded by mutex:
  bool busy = false;
  // The program is ending: no run claims the slot any more.
  bool ending = false;
  // A handle of the running claim's token; a fresh token per claim, so a late cancel never
  // reaches the next run.
  std::optional<std::stop_source> cancel;
  std::optional<std::string> last_failure_notified_date;
  std::optional<AutoFailure> last_auto_failure;
  // The date whose scheduled run the user cancelled: not started again that day.
  std::optional<std::string> cancelled_auto_date;
  std::optional<runtime::TaskHandle> scheduler;
};

}  // namespace km::app
