// The main window as the back end sees it, registered as managed state (under the type
// MainWindow) by the desktop host, and what the back end does with it.
//
// Implementations must accept calls from the main thread; each operation reports whether it
// worked, and callers here ignore a failure.
#pragma once

#include "shell/app.h"

namespace km::shell {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual bool unminimize() = 0;
  virtual bool show() = 0;
  virtual bool set_focus() = 0;
  virtual bool hide() = 0;
};

// Brings the window "main" back: un-minimised, shown and focused, in this order, each failure
// ignored. Does nothing when no window is registered.
void raise_main_window(const App& app);

// Asks the host to end the event loop with an exit code; registered as managed state (under the
// type ExitRequest) by the host.
class ExitRequest {
 public:
  virtual ~ExitRequest() = default;
  virtual void request_exit(int code) = 0;
};

}  // namespace km::shell
