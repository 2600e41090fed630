#include "shell/tray_handlers.h"

#include "shell/window.h"

namespace km::shell {

void on_tray_icon_click(const App& app, const TrayIconEvent& event) {
  if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left ||
      event.state != ButtonState::Up) {
    return;
  }
  raise_main_window(app);
}

void refresh_tray(const App& app, bool recording) {
  if (auto icon = app.try_state<TrayIcon>()) icon->set_recording_image(recording);
}

}  // namespace km::shell
