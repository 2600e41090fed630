// What happens to the window's own events: closing it only hides it, so recording, the tray and
// the scheduled reports go on, and the window comes back from the tray, a second start or a
// deep link.
#pragma once

#include "platform/window.h"

namespace km::control {

// Brings the window "main" back: un-minimised, shown and focused, in this order, each failure
// ignored. Does nothing without a window.
void raise_main_window(platform::MainWindow* window);

enum class WindowEvent { CloseRequested, Other };

// The host's window-event handler. Returns true when the host must cancel the event's default
// action (the close); the window is then hidden, a failure to hide ignored.
bool on_main_window_event(platform::MainWindow& window, WindowEvent event);

}  // namespace km::control
