#include "shell/window.h"

namespace km::shell {

void raise_main_window(const App& app) {
  auto window = app.try_state<MainWindow>();
  if (!window) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

}  // namespace km::shell
