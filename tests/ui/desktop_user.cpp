#include "ui/desktop_user.h"

// Before the X headers, whose macros clash with the test framework's names.
#include "ui/desktop_session.h"
#include "ui/x_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <map>
#include <vector>

namespace km::testing {
namespace {

class Connection {
 public:
  explicit Connection(const std::string& name) : display_(open_display(name)) {}
  ~Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
};

// A viewable top-level window that declares itself transient for the owner.
std::optional<Window> dialog_of(Display* display, Window owner) {
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
    return std::nullopt;
  }
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    Window transient_for = 0;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && !attributes.override_redirect &&
        XGetTransientForHint(display, children[i], &transient_for) && transient_for == owner) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool focus_within(Display* display, Window window) {
  Window focused = 0;
  int revert = 0;
  XGetInputFocus(display, &focused, &revert);
  while (focused != 0 && focused != PointerRoot) {
    if (focused == window) return true;
    Window root_return, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, focused, &root_return, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    if (parent == root_return) return false;
    focused = parent;
  }
  return false;
}

void press(Display* display, KeySym sym, const std::vector<KeySym>& modifiers = {}) {
  std::vector<KeyCode> held;
  for (KeySym m : modifiers) held.push_back(XKeysymToKeycode(display, m));
  KeyCode key = XKeysymToKeycode(display, sym);
  // Characters on the shifted level of their key need Shift, as they do on a keyboard.
  if (XkbKeycodeToKeysym(display, key, 0, 0) != sym) {
    held.push_back(XKeysymToKeycode(display, XK_Shift_L));
  }
  for (KeyCode code : held) XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, key, True, CurrentTime);
  XTestFakeKeyEvent(display, key, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    XTestFakeKeyEvent(display, *it, False, CurrentTime);
  }
  XSync(display, False);
}

KeySym keysym_of(char c) {
  static const std::map<char, const char*> kNamed = {
      {'/', "slash"}, {'.', "period"},     {'-', "minus"},     {'_', "underscore"}, {' ', "space"},
      {':', "colon"}, {'~', "asciitilde"}, {'+', "plus"},      {'=', "equal"},      {',', "comma"},
      {'@', "at"},    {'#', "numbersign"}, {'(', "parenleft"}, {')', "parenright"}};
  if (auto it = kNamed.find(c); it != kNamed.end()) return XStringToKeysym(it->second);
  return XStringToKeysym(std::string(1, c).c_str());
}

}  // namespace

namespace {

// Gives the window the keyboard (no window manager does here); false when it would not take it.
bool give_focus(Display* display, Window window) {
  return wait_until(
      [&] {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        return focus_within(display, window);
      },
      std::chrono::seconds(5));
}

// Gives the dialog the keyboard and types the answer with Return. False when the dialog would
// not take the focus.
bool type_answer(Display* display, Window dialog, const std::string& path, FileDialogKind kind) {
  if (!give_focus(display, dialog)) return false;
  // An open dialog types into its location field; a save dialog has its name field focused.
  if (kind == FileDialogKind::Open) press(display, XK_l, {XK_Control_L});
  press(display, XK_a, {XK_Control_L});
  for (char c : path) press(display, keysym_of(c));
  press(display, XK_Return);
  return true;
}

// The owner's file dialog once it has opened.
std::optional<Window> await_dialog(Display* display, Window owner,
                                   std::chrono::milliseconds timeout) {
  std::optional<Window> dialog;
  if (display == nullptr) return std::nullopt;
  wait_until([&] { return (dialog = dialog_of(display, owner)).has_value(); }, timeout);
  return dialog;
}

}  // namespace

bool answer_file_dialog(const std::string& display_name, unsigned long owner,
                        const std::string& path, FileDialogKind kind,
                        std::chrono::milliseconds timeout) {
  Connection connection(display_name);
  Display* display = connection.get();
  std::optional<Window> dialog = await_dialog(display, owner, timeout);
  if (!dialog) return false;
  // The dialog may still be settling when it first shows (an open dialog loads its recent
  // files and redraws its view), which can drop what was typed: then the same answer is given
  // again, until the dialog closes or the time is up.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!dialog_of(display, owner)) return true;
    if (!type_answer(display, *dialog, path, kind)) continue;
    if (wait_until([&] { return !dialog_of(display, owner).has_value(); },
                   std::chrono::seconds(5))) {
      return true;
    }
  }
  return false;
}

bool type_file_dialog_answer(const std::string& display_name, unsigned long owner,
                             const std::string& path, FileDialogKind kind,
                             std::chrono::milliseconds timeout) {
  Connection connection(display_name);
  std::optional<Window> dialog = await_dialog(connection.get(), owner, timeout);
  return dialog && type_answer(connection.get(), *dialog, path, kind);
}

bool type_into_window(const std::string& display_name, unsigned long window,
                      const std::string& text) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const bool focused = give_focus(display, window);
  if (focused) {
    for (char c : text) press(display, c == '\t' ? XK_Tab : keysym_of(c));
  }
  XCloseDisplay(display);
  return focused;
}

std::optional<std::string> clipboard_text(const std::string& display_name) {
  Connection connection(display_name);
  Display* display = connection.get();
  if (display == nullptr) return std::nullopt;
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom target = XInternAtom(display, "KM_CLIPBOARD_TEXT", False);
  if (XGetSelectionOwner(display, clipboard) == 0) return std::nullopt;
  XConvertSelection(display, clipboard, utf8, target, window, CurrentTime);
  XFlush(display);
  std::optional<std::string> text;
  bool answered = false;
  wait_until([&] {
    XEvent event;
    while (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
      answered = true;
      if (event.xselection.property == 0) return true;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, target, 0, 1 << 20, True, AnyPropertyType, &type,
                             &format, &count, &after, &data) == Success &&
          data != nullptr) {
        text = std::string(reinterpret_cast<char*>(data), count);
        XFree(data);
      }
      return true;
    }
    return answered;
  });
  XDestroyWindow(display, window);
  return text;
}

}  // namespace km::testing
