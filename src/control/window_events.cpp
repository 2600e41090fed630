#include "control/window_events.h"

namespace km::control {

void raise_main_window(const app::App& app) {
  auto window = app.try_state<platform::MainWindow>();
  if (!window) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

bool on_main_window_event(platform::MainWindow& window, WindowEvent event) {
  if (event != WindowEvent::CloseRequested) return false;
  window.hide();
  return true;
}

}  // namespace km::control
