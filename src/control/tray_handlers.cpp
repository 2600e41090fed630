#include "control/tray_handlers.h"

#include "control/window_events.h"

namespace km::control {

void on_tray_icon_click(platform::MainWindow* window, const TrayIconEvent& event) {
  if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left ||
      event.state != ButtonState::Up) {
    return;
  }
  raise_main_window(window);
}

void refresh_tray(platform::TrayIcon* icon, bool recording, util::Lang lang) {
  if (icon != nullptr)
    icon->set_recording_image(recording, platform::tray_state_text(recording, lang));
}

}  // namespace km::control
