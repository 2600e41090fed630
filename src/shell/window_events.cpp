#include "shell/window_events.h"

namespace km::shell {

bool on_main_window_event(MainWindow& window, WindowEvent event) {
  if (event != WindowEvent::CloseRequested) return false;
  window.hide();
  return true;
}

}  // namespace km::shell
