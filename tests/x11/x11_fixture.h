// Real windows and real input on the test's X server, for the probes to observe.
#pragma once

// gtest first: Xlib's macros (None, Bool, ...) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "support/wait.h"

namespace km::testing {

// Without a display set, every test skips (display_ stays null: a derived SetUp returns when it
// is). A display that is set but cannot be opened fails the test.
class X11Test : public ::testing::Test {
 protected:
  static bool display_set() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && *name != '\0';
  }
  void SetUp() override {
    if (!display_set()) GTEST_SKIP() << "no X display; run under tests/run-x11";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "the X display cannot be opened";
  }
  void TearDown() override {
    if (!display_) return;
    clear_active();
    for (Window w : windows_) XDestroyWindow(display_, w);
    XCloseDisplay(display_);
  }

  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // A mapped window owned by this process, titled through _NET_WM_NAME (or only WM_NAME).
  Window make_window(const std::string& title, bool net_wm_name = true, int x = 0, int y = 0,
                     unsigned width = 200, unsigned height = 100, unsigned long pixel = 0) {
    Window w = XCreateSimpleWindow(display_, root(), x, y, width, height, 0, 0, pixel);
    if (net_wm_name) {
      XChangeProperty(display_, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    } else {
      XChangeProperty(display_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    }
    long pid = getpid();
    XChangeProperty(display_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(display_, w);
    XSync(display_, False);
    windows_.push_back(w);
    return w;
  }

  // What a window manager does when a window gets the focus.
  void set_active(Window w) {
    long value = static_cast<long>(w);
    XChangeProperty(display_, root(), atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
  }
  void clear_active() {
    XDeleteProperty(display_, root(), atom("_NET_ACTIVE_WINDOW"));
    XSync(display_, False);
  }

  void tap_key(KeySym keysym) {
    KeyCode code = XKeysymToKeycode(display_, keysym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }
  void click(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, 0);
    XTestFakeButtonEvent(display_, button, False, 0);
    XSync(display_, False);
  }
  void move_pointer(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
  }

  Display* display_ = nullptr;
  std::vector<Window> windows_;
};

}  // namespace km::testing
