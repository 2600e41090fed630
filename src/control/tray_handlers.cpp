#include "control/tray_handlers.h"

#include "control/window_events.h"
#include "platform/window.h"

namespace km::control {

void on_tray_icon_click(const app::App& app, const TrayIconEvent& event) {
  if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left ||
      event.state != ButtonState::Up) {
    return;
  }
  raise_main_window(app);
}

void refresh_tray(const app::App& app, bool recording) {
  if (auto icon = app.try_state<platform::TrayIcon>()) icon->set_recording_image(recording);
}

}  // namespace km::control
