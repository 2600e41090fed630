// The main window as the back end sees it, registered as managed state (under the type
// MainWindow) by the desktop host.
//
// Implementations must accept calls from the main thread; each operation reports whether it
// worked, and callers here ignore a failure.
#pragma once

namespace km::platform {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual bool unminimize() = 0;
  virtual bool show() = 0;
  virtual bool set_focus() = 0;
  virtual bool hide() = 0;
};

// Asks the host to end the event loop with an exit code; registered as managed state (under the
// type ExitRequest) by the host.
class ExitRequest {
 public:
  virtual ~ExitRequest() = default;
  virtual void request_exit(int code) = 0;
};

}  // namespace km::platform
