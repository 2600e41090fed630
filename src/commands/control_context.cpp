#include "commands/control_context.h"

namespace km::commands {

control::ControlContext control_context(const app::App& app) {
  control::ControlContext control;
  control.app = &app;
  control.db = app.try_state<app::Db>();
  control.recording = app.try_state<app::AppState>();
  control.probes = app.try_state<platform::Probes>();
  if (auto timing = app.try_state<platform::Timing>()) control.timing = *timing;
  control.tray_icon = app.try_state<platform::TrayIcon>();
  control.tray_toggle = app.try_state<platform::TrayToggleItem>();
  control.window = app.try_state<platform::MainWindow>();
  control.exit = app.try_state<platform::ExitRequest>();
  return control;
}

}  // namespace km::commands
