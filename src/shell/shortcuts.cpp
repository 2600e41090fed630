// Global shortcuts as passive X11 key grabs on the root window.
//
// A held key repeats: the server sends a press many times a second, each with a release before
// it unless the client asked for detectable auto-repeat (the toolkit does; it is asked again
// here). A shortcut fires on its key's first press only, and again once the key was released:
// a release that a press of the same key at the same time follows at once is a repeat's.
//
// keybinder-3.0 (0.3.2) matches a press by key symbol after applying the event's modifiers, so a
// combination with Shift and a letter (the default Control+Shift+S) never fires. Grabbing the
// key code with the raw modifier mask, and matching the same way, has no such gap.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <vector>

#include "shell/accelerator.h"
#include "shell/guarded.h"
#include "shell/platform.h"

namespace km::shell {
namespace {

// The lock keys a user may have on; a grab is taken for every combination of them.
constexpr unsigned int kNumLock = Mod2Mask;
constexpr unsigned int kScrollLock = Mod5Mask;
constexpr std::array<unsigned int, 8> kLockVariants = {0,
                                                       LockMask,
                                                       kNumLock,
                                                       kScrollLock,
                                                       LockMask | kNumLock,
                                                       LockMask | kScrollLock,
                                                       kNumLock | kScrollLock,
                                                       LockMask | kNumLock | kScrollLock};
constexpr unsigned int kLockMasks = LockMask | kNumLock | kScrollLock;

unsigned int x_modifiers(GdkModifierType mods) {
  unsigned int x = 0;
  if (mods & GDK_SHIFT_MASK) x |= ShiftMask;
  if (mods & GDK_CONTROL_MASK) x |= ControlMask;
  if (mods & GDK_MOD1_MASK) x |= Mod1Mask;
  if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK)) x |= Mod4Mask;
  if (mods & GDK_MOD5_MASK) x |= Mod5Mask;
  return x;
}

class X11Shortcuts final : public platform::GlobalShortcut {
 public:
  ~X11Shortcuts() override {
    unregister_all();
    if (root_ != nullptr) gdk_window_remove_filter(root_, &X11Shortcuts::filter, this);
  }

  Result<void> register_shortcut(std::string_view shortcut, Handler handler) override {
    auto accelerator = to_toolkit_accelerator(shortcut);
    if (!accelerator) return fail(accelerator.error());
    guint keyval = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accelerator->c_str(), &keyval, &mods);
    if (keyval == 0) return fail_other(fmt::format("不正なショートカットです: {}", shortcut));

    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) {
      return fail_other("global shortcuts need an X11 display");
    }
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    KeyCode keycode = XKeysymToKeycode(display, keyval);
    if (keycode == 0) {
      return fail_other(fmt::format("このキーボードにないキーです: {}", shortcut));
    }
    unsigned int modifiers = x_modifiers(mods);
    for (const auto& b : bindings_) {
      if (b.keycode == keycode && b.modifiers == modifiers) {
        return fail_other(fmt::format("ショートカットは登録済みです: {}", shortcut));
      }
    }

    Window root = gdk_x11_get_default_root_xwindow();
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned int variant : kLockVariants) {
      XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
      // Another client holds the combination; give back whatever part was taken.
      ungrab(display, keycode, modifiers);
      return fail_other(
          fmt::format("ショートカット {} は他のアプリケーションが使用しています", shortcut));
    }
    if (root_ == nullptr) {
      Bool detectable = False;
      XkbSetDetectableAutoRepeat(display, True, &detectable);
      root_ = gdk_get_default_root_window();
      gdk_window_add_filter(root_, &X11Shortcuts::filter, this);
    }
    bindings_.push_back({std::string(shortcut), keycode, modifiers, std::move(handler)});
    return {};
  }

  void unregister_all() override {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display != nullptr && GDK_IS_X11_DISPLAY(gdk_display)) {
      Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
      for (const auto& b : bindings_) ungrab(display, b.keycode, b.modifiers);
    }
    bindings_.clear();
    held_.clear();
  }

 private:
  struct Binding {
    std::string shortcut;
    KeyCode keycode;
    unsigned int modifiers;
    Handler handler;
  };

  static void ungrab(Display* display, KeyCode keycode, unsigned int modifiers) {
    GdkDisplay* gdk_display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned int variant : kLockVariants) {
      XUngrabKey(display, keycode, modifiers | variant, gdk_x11_get_default_root_xwindow());
    }
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
  }

  // Whether a release is one of the server's repeats: the next event, already here, presses the
  // same key at the same time.
  static bool repeat_follows(const XKeyEvent& release) {
    Display* display = release.display;
    if (XEventsQueued(display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == release.keycode &&
           next.xkey.time == release.time;
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    auto* self = static_cast<X11Shortcuts*>(data);
    const KeyCode keycode = static_cast<KeyCode>(event->xkey.keycode);
    auto held = std::ranges::find(self->held_, keycode);
    // A key counts as held until its release, whatever modifiers are still down by then.
    bool repeated = false;
    if (event->type == KeyPress) {
      repeated = held != self->held_.end();
    } else if (repeat_follows(event->xkey)) {
      repeated = true;
    } else if (held != self->held_.end()) {
      self->held_.erase(held);
    }
    unsigned int state = event->xkey.state & ~kLockMasks &
                         (ShiftMask | ControlMask | Mod1Mask | Mod4Mask | Mod5Mask);
    // A handler may unregister everything; run it on a copy.
    std::vector<std::pair<std::string, Handler>> hits;
    for (const auto& b : self->bindings_) {
      if (b.keycode == event->xkey.keycode && (b.modifiers & ~kLockMasks) == state) {
        hits.emplace_back(b.shortcut, b.handler);
      }
    }
    if (hits.empty()) return GDK_FILTER_CONTINUE;
    if (repeated) return GDK_FILTER_REMOVE;
    if (event->type == KeyPress) self->held_.push_back(keycode);
    const auto pressed = event->type == KeyPress ? platform::ShortcutState::Pressed
                                                 : platform::ShortcutState::Released;
    for (auto& [shortcut, handler] : hits) {
      if (handler) guarded("a shortcut", [&] { handler(shortcut, pressed); });
    }
    return GDK_FILTER_REMOVE;
  }

  GdkWindow* root_ = nullptr;
  std::vector<Binding> bindings_;
  // The shortcut keys pressed and not yet released.
  std::vector<KeyCode> held_;
};

}  // namespace

std::unique_ptr<platform::GlobalShortcut> make_x11_shortcuts() {
  return std::make_unique<X11Shortcuts>();
}

}  // namespace km::shell
