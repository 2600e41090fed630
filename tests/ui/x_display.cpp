#include "ui/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace km::testing {
namespace {

std::string text_property(Display* display, Window window, const char* name, Atom type) {
  Atom property = XInternAtom(display, name, False);
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

int grab_error = 0;
int record_grab_error(Display*, XErrorEvent* event) {
  grab_error = event->error_code;
  return 0;
}

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

Display* open_display(const std::string& name) {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(ignore_x_error); });
  return XOpenDisplay(name.c_str());
}

XDisplay::XDisplay(const std::string& name) : display_(open_display(name)) {}

XDisplay::~XDisplay() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

std::vector<TopWindow> XDisplay::windows() {
  std::vector<TopWindow> found;
  if (display_ == nullptr) return found;
  Window root = DefaultRootWindow(display_);
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display_, root, &root_return, &parent, &children, &count)) return found;
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  for (unsigned int i = 0; i < count; ++i) {
    TopWindow w;
    w.id = children[i];
    w.title = text_property(display_, children[i], "_NET_WM_NAME", utf8);
    w.role = text_property(display_, children[i], "WM_WINDOW_ROLE", XA_STRING);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, children[i], &attributes)) {
      w.viewable = attributes.map_state == IsViewable;
    }
    if (!w.role.empty() || !w.title.empty()) found.push_back(w);
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<TopWindow> XDisplay::find(const std::string& role, bool viewable_only) {
  for (const auto& w : windows()) {
    if (w.role == role && (!viewable_only || w.viewable)) return w;
  }
  return std::nullopt;
}

void XDisplay::request_close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void XDisplay::focus(unsigned long window) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

void XDisplay::resize(unsigned long window, unsigned int width, unsigned int height) {
  XResizeWindow(display_, window, width, height);
  XSync(display_, False);
}

void XDisplay::type_key(const std::string& keysym, const std::vector<std::string>& modifiers) {
  hold_key(keysym, modifiers, std::chrono::milliseconds(0));
}

void XDisplay::hold_key(const std::string& keysym, const std::vector<std::string>& modifiers,
                        std::chrono::milliseconds held_for, ReleaseOrder release) {
  std::vector<KeyCode> held;
  for (const auto& m : modifiers) {
    KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(m.c_str()));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    held.push_back(code);
  }
  KeyCode key = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(display_, key, True, CurrentTime);
  if (held_for.count() > 0) {
    // The server repeats a held key as a keyboard does.
    XSync(display_, False);
    std::this_thread::sleep_for(held_for);
  }
  if (release == ReleaseOrder::KeyFirst) XTestFakeKeyEvent(display_, key, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  }
  if (release == ReleaseOrder::ModifiersFirst) XTestFakeKeyEvent(display_, key, False, CurrentTime);
  XSync(display_, False);
}

bool XDisplay::key_grabbed_elsewhere(const std::string& keysym, unsigned int modifier_mask) {
  KeyCode key = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
  Window root = DefaultRootWindow(display_);
  XSync(display_, False);
  auto previous = XSetErrorHandler(record_grab_error);
  grab_error = 0;
  XGrabKey(display_, key, modifier_mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(display_, False);
  bool taken = grab_error == BadAccess;
  if (!taken) XUngrabKey(display_, key, modifier_mask, root);
  XSync(display_, False);
  XSetErrorHandler(previous);
  return taken;
}

bool XDisplay::grab_key(const std::string& keysym, unsigned int modifier_mask) {
  KeyCode key = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
  XSync(display_, False);
  auto previous = XSetErrorHandler(record_grab_error);
  grab_error = 0;
  XGrabKey(display_, key, modifier_mask, DefaultRootWindow(display_), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display_, False);
  XSetErrorHandler(previous);
  return grab_error == 0;
}

bool XDisplay::save_png(unsigned long window, const std::filesystem::path& file) {
  Window target = window != 0 ? window : DefaultRootWindow(display_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, target, &attributes)) return false;
  XImage* image =
      XGetImage(display_, target, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  int width = attributes.width;
  int height = attributes.height;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      guchar* out = pixels + y * stride + x * 3;
      out[0] = (p & image->red_mask) >> 16;
      out[1] = (p & image->green_mask) >> 8;
      out[2] = (p & image->blue_mask);
    }
  }
  XDestroyImage(image);
  std::filesystem::create_directories(file.parent_path());
  bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return saved;
}

int XDisplay::coloured_pixels(unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return -1;
  XImage* image =
      XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return -1;
  int count = 0;
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      int channels[] = {static_cast<int>((p & image->red_mask) >> 16),
                        static_cast<int>((p & image->green_mask) >> 8),
                        static_cast<int>(p & image->blue_mask)};
      auto [low, high] = std::minmax_element(std::begin(channels), std::end(channels));
      if (*high - *low > 96) ++count;
    }
  }
  XDestroyImage(image);
  return count;
}

std::vector<unsigned long> XDisplay::pixels(unsigned long window, int x, int y, int width,
                                            int height) {
  if (width <= 0 || height <= 0) return {};
  XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<unsigned long> out;
  out.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      out.push_back(XGetPixel(image, column, row) & 0xffffff);
    }
  }
  XDestroyImage(image);
  return out;
}

}  // namespace km::testing
