// What the program's own actions work with (the recording switch, pauses, retention, the tray
// and window handlers, the timer announcement): resolved by start-up or the command layer and
// handed in, so nothing here looks anything up.
//
// The application (events, data folder, task group) is not owned: it outlives every task,
// which the end of the program joins before letting it go. The tray's icon and toggle entry
// are null until the host has built them, the window and the exit request without a host.
#pragma once

#include <memory>

#include "app/app.h"
#include "app/app_state.h"
#include "app/db.h"
#include "collectors/runner.h"
#include "platform/probes.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace km::control {

// The collector's own (application, Db, AppState, probes, and the clock and waits, which pause
// timers use too), and what the tray, the window and the exit request add.
struct ControlContext : collectors::CollectorDeps {
  std::shared_ptr<platform::TrayIcon> tray_icon;
  std::shared_ptr<platform::TrayToggleItem> tray_toggle;
  std::shared_ptr<platform::MainWindow> window;
  std::shared_ptr<platform::ExitRequest> exit;
};

// The part the collector needs, with the tray's tooltip following its recording fault.
collectors::CollectorDeps collector_deps(const ControlContext& control);

}  // namespace km::control
