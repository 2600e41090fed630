// Real windows and real input on the test's X server, for the probes to observe.
#pragma once

// gtest first: Xlib's macros (None, Bool, ...) would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace km::testing {

// A window manager's marks on a root, made on a connection of its own: _NET_SUPPORTING_WM_CHECK
// on the root and on the manager's own window, and the active window with the focus. Closing
// it is the manager dying: its window goes, its last _NET_ACTIVE_WINDOW stays on the root.
class FakeWindowManager {
 public:
  explicit FakeWindowManager(int screen = -1) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    root_ = RootWindow(display_, screen < 0 ? DefaultScreen(display_) : screen);
    check_ = XCreateSimpleWindow(display_, root_, -10, -10, 1, 1, 0, 0, 0);
    for (Window w : {root_, check_}) {
      XChangeProperty(display_, w, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check_), 1);
    }
    XSync(display_, False);
  }
  ~FakeWindowManager() { die(); }
  FakeWindowManager(const FakeWindowManager&) = delete;
  FakeWindowManager& operator=(const FakeWindowManager&) = delete;

  bool running() const { return display_ != nullptr; }
  // What a window manager does when a window gets the focus.
  void activate(Window w) {
    long value = static_cast<long>(w);
    XChangeProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
    // A window that is not shown cannot take the focus, and one that is gone gives an error: the
    // manager goes on, as a real one does.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    XSetErrorHandler(previous);
  }
  void die() {
    if (!display_) return;
    XCloseDisplay(display_);
    display_ = nullptr;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_ = nullptr;
  Window root_ = 0;
  Window check_ = 0;
};

// Without a display set, every test skips (display_ stays null: a derived SetUp returns when it
// is). A display that is set but cannot be opened fails the test. A window manager runs on the
// default screen; set_active makes a window active as it would.
class X11Test : public ::testing::Test {
 public:
  static bool display_set() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr && *name != '\0';
  }

 protected:
  void SetUp() override {
    if (!display_set()) GTEST_SKIP() << "no X display; run under tests/run-x11";
    // The server resets when its last client leaves (as at the end of the test before), and
    // refuses connections until it is done.
    eventually([&] { return (display_ = XOpenDisplay(nullptr)) != nullptr; });
    ASSERT_NE(display_, nullptr) << "the X display cannot be opened";
    manager_.emplace();
    ASSERT_TRUE(manager_->running());
  }
  void TearDown() override {
    if (!display_) return;
    clear_active();
    manager_.reset();
    for (Window w : windows_) XDestroyWindow(display_, w);
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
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

  void set_active(Window w) { manager_->activate(w); }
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
  std::optional<FakeWindowManager> manager_;
  std::vector<Window> windows_;
};

// A process of the test's own, ended (and reaped) with the object.
class ChildProcess {
 public:
  // Runs the program with its standard output on a pipe that line() reads and its standard
  // input on a pipe that closes with the object.
  explicit ChildProcess(std::vector<std::string> args) {
    int out[2];
    int in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      dup2(out[1], STDOUT_FILENO);
      dup2(in[0], STDIN_FILENO);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      for (int fd : {out[0], out[1], in[0], in[1], null}) close(fd);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    out_ = out[0];
    in_ = in[1];
  }
  ~ChildProcess() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // One line of its standard output, empty when none came in time.
  std::string line() {
    std::string text;
    pollfd ready{out_, POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 30'000) > 0 && read(out_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

// A window of another program (tools/x11_client.cpp), kept while the object lives.
class ClientWindow {
 public:
  // `options` as km_x11_client takes them; `wrapper` runs it (e.g. in a pid namespace).
  explicit ClientWindow(const std::string& title, std::vector<std::string> options = {},
                        std::vector<std::string> wrapper = {},
                        const std::string& program = KM_X11_CLIENT)
      : process_([&] {
          std::vector<std::string> args = std::move(wrapper);
          args.push_back(program);
          args.push_back(title);
          args.insert(args.end(), options.begin(), options.end());
          return args;
        }()) {
    window_ = std::strtoul(process_.line().c_str(), nullptr, 10);
  }
  // 0 when the program made no window.
  Window window() const { return window_; }
  pid_t pid() const { return process_.pid(); }

 private:
  ChildProcess process_;
  Window window_ = 0;
};

// An Xvfb of the test's own, on a display number the server picks as free.
class OwnXServer {
 public:
  explicit OwnXServer(std::vector<std::string> options) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      close(fds[0]);
      std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten",
                                       "tcp"};
      args.insert(args.end(), options.begin(), options.end());
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 30'000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~OwnXServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  // Empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace km::testing
