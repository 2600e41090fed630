// A window of a program of its own, for the window probe's tests: it maps one window with the
// title, class and _NET_WM_PID it is given, prints the window's id (one line on standard
// output) and keeps the window until standard input closes.
//
//   km_x11_client TITLE [--class INSTANCE,CLASS] [--pid self|none|NUMBER]
//                       [--geometry WxH+X+Y] [--color RRGGBB] [--screen N] [--override]
//
// --pid self writes the program's own process id as it sees it: in a pid namespace of its own
// that is the number of the namespace, as a sandboxed program gives it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: km_x11_client TITLE [OPTION...]\n");
    return 2;
  }
  std::string title = argv[1];
  std::string instance;
  std::string klass;
  std::string pid_text = "self";
  unsigned width = 120;
  unsigned height = 80;
  int x = 0;
  int y = 0;
  unsigned long color = 0x808080;
  int screen = -1;
  bool override_redirect = false;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (option == "--class") {
      std::string both = value;
      auto comma = both.find(',');
      instance = both.substr(0, comma);
      klass = comma == std::string::npos ? both : both.substr(comma + 1);
      ++i;
    } else if (option == "--pid") {
      pid_text = value;
      ++i;
    } else if (option == "--geometry") {
      std::sscanf(value, "%ux%u+%d+%d", &width, &height, &x, &y);
      ++i;
    } else if (option == "--color") {
      color = std::strtoul(value, nullptr, 16);
      ++i;
    } else if (option == "--screen") {
      screen = std::atoi(value);
      ++i;
    } else if (option == "--override") {
      override_redirect = true;
    }
  }

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  if (screen < 0) screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = color;
  attributes.override_redirect = override_redirect ? True : False;
  Window window =
      XCreateWindow(display, RootWindow(display, screen), x, y, width, height, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  if (!instance.empty() || !klass.empty()) {
    XClassHint hint{instance.data(), klass.data()};
    XSetClassHint(display, window, &hint);
  }
  if (pid_text != "none") {
    long pid = pid_text == "self" ? static_cast<long>(getpid()) : std::atol(pid_text.c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  XMapRaised(display, window);
  XSync(display, False);
  std::printf("%lu\n", window);
  std::fflush(stdout);
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  XCloseDisplay(display);
  return 0;
}
