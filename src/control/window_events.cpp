#include "control/window_events.h"

namespace km::control {

void raise_main_window(platform::MainWindow* window) {
  if (window == nullptr) return;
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
