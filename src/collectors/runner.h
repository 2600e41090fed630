// The collector loop: while recording is on, one tick per collect_interval turns the probes
// into merged window, away and web events, one input-metrics row, screenshots when due, and
// the today-data-changed notice.
//
// The loop runs as one task; an abort takes effect at its sleep, so a tick always completes.
// Whoever starts it hands in what it works with (CollectorDeps).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/app_state.h"
#include "app/db.h"
#include "platform/probes.h"
#include "runtime/task.h"
#include "storage/sqlite.h"

namespace km::collectors {

// The event that tells the page why recording fails: payload {"reason": id of the fault,
// "detail": the database's message}, or null once the writes succeed again.
inline constexpr const char* kRecordingFaultEvent = "recording-fault-changed";

// The payload of "today-data-changed".
struct TodayDataChanged {
  std::string logical_date;
  int64_t changed_at_ms = 0;
  bool activity = false;     // a heartbeat was written in the tick
  bool screenshots = false;  // a screenshot row was written in the tick
  uint64_t seq = 0;          // 1 for the first notice of a collector run
};

Result<void> create_collector_bucket(sqlite::Connection& conn, std::string_view id,
                                     std::string_view type, int64_t now_secs);

Result<void> emit_today_data_changed(const app::App& app, const TodayDataChanged& payload);

// What the collector works with. The application (its events and data folder) is not owned:
// it outlives every task, which the end of the program joins before letting it go.
struct CollectorDeps {
  const app::App* app = nullptr;
  std::shared_ptr<app::Db> db;
  // Holds the running collector's handle, which a run that cannot start gives up.
  std::shared_ptr<app::AppState> recording;
  std::shared_ptr<const platform::Probes> probes;
  platform::Timing timing;
  // Called on the collector's thread, holding no lock, once when it starts and after every
  // change of the recording fault in AppState, so that what shows the fault outside the page
  // (the tray's tooltip) follows it and knows what else it shows before the database fails.
  std::function<void()> fault_changed;
};

// Spawns collector_loop on a task of its own.
Result<runtime::TaskHandle> start_collector(CollectorDeps deps);

// The task body. Returns only when stopped, or at once when it cannot start (no data folder,
// no probes): then it also clears its own handle from AppState, so that the state no longer
// claims a collector and switching recording on starts a new one. Input counting that cannot
// start is no such case: the rest is recorded without it (InputCounting).
void collector_loop(const CollectorDeps& deps, std::stop_token stop);

}  // namespace km::collectors
