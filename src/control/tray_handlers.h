// What the tray does: the handlers the host calls for the icon's clicks and the menu's items,
// and the updaters of the icon's image that other parts call.
//
// The host builds the icon and the toggle entry during start-up; until then there is none and
// the updaters do nothing. The handlers run on the main thread and report nothing: a failing
// call inside them is ignored.
#pragma once

#include "platform/tray.h"
#include "platform/window.h"

namespace km::control {

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

// A left click, when the button is released, brings the window "main" back (un-minimised,
// shown, focused). Everything else (the right button that opens the menu, presses, double
// clicks, pointer movements) does nothing here, and so does every event without a window.
void on_tray_icon_click(platform::MainWindow* window, const TrayIconEvent& event);

// Shows the recording image while recording, the idle one otherwise; nothing without an icon.
void refresh_tray(platform::TrayIcon* icon, bool recording, util::Lang lang);

}  // namespace km::control
