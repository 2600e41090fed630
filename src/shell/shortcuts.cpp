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
//
// A grab holds a key code, and which key code types a symbol is the keyboard layout's choice:
// after a switch (setxkbmap dvorak) the old code types another letter. The grabs are taken
// again, for the codes of the new layout, whenever the toolkit reports a changed key map.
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
#include "util/log.h"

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

// The key code that types the symbol in the layout's first group, at the lowest level; 0 when no
// key of the current layout types it.
KeyCode keycode_of(GdkDisplay* gdk_display, guint keyval) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  KeyCode best = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display), keyval, &keys,
                                        &count)) {
    const GdkKeymapKey* chosen = nullptr;
    for (gint i = 0; i < count; ++i) {
      const GdkKeymapKey& key = keys[i];
      if (key.keycode > 255) continue;
      if (chosen == nullptr || (key.group == 0 && chosen->group != 0) ||
          (key.group == chosen->group && key.level < chosen->level)) {
        chosen = &key;
      }
    }
    if (chosen != nullptr) best = static_cast<KeyCode>(chosen->keycode);
    g_free(keys);
  }
  if (best != 0) return best;
  return XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(gdk_display), keyval);
}

// Takes the key with the modifiers under every combination of lock keys; false when another
// client holds any of them, and then none is kept.
bool grab(Display* display, KeyCode keycode, unsigned int modifiers);
void ungrab(Display* display, KeyCode keycode, unsigned int modifiers);

class X11Shortcuts final : public platform::GlobalShortcut {
 public:
  ~X11Shortcuts() override {
    unregister_all();
    if (root_ != nullptr) gdk_window_remove_filter(root_, &X11Shortcuts::filter, this);
    if (keymap_ != nullptr) g_signal_handlers_disconnect_by_data(keymap_, this);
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
    KeyCode keycode = keycode_of(gdk_display, keyval);
    if (keycode == 0) {
      return fail_other(fmt::format("このキーボードにないキーです: {}", shortcut));
    }
    unsigned int modifiers = x_modifiers(mods);
    for (const auto& b : bindings_) {
      if (b.keycode == keycode && b.modifiers == modifiers) {
        return fail_other(fmt::format("ショートカットは登録済みです: {}", shortcut));
      }
    }

    if (!grab(display, keycode, modifiers)) {
      return fail_other(
          fmt::format("ショートカット {} は他のアプリケーションが使用しています", shortcut));
    }
    if (root_ == nullptr) {
      Bool detectable = False;
      XkbSetDetectableAutoRepeat(display, True, &detectable);
      root_ = gdk_get_default_root_window();
      gdk_window_add_filter(root_, &X11Shortcuts::filter, this);
      keymap_ = gdk_keymap_get_for_display(gdk_display);
      g_signal_connect(keymap_, "keys-changed", G_CALLBACK(&X11Shortcuts::keys_changed), this);
    }
    bindings_.push_back({std::string(shortcut), keyval, keycode, modifiers, std::move(handler)});
    return {};
  }

  void unregister_all() override {
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display != nullptr && GDK_IS_X11_DISPLAY(gdk_display)) {
      Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
      for (const auto& b : bindings_) {
        if (b.keycode != 0) ungrab(display, b.keycode, b.modifiers);
      }
    }
    bindings_.clear();
    held_.clear();
  }

 private:
  struct Binding {
    std::string shortcut;
    guint keyval;
    // The key that types keyval in the current layout; 0 while none does (nothing grabbed).
    KeyCode keycode;
    unsigned int modifiers;
    Handler handler;
  };

  // The layout changed: every shortcut moves to the key that types its symbol now. One whose
  // new key another client holds, or that no key types, waits ungrabbed for the next change.
  static void keys_changed(GdkKeymap*, gpointer data) {
    auto* self = static_cast<X11Shortcuts*>(data);
    GdkDisplay* gdk_display = gdk_display_get_default();
    if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display)) return;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
    for (auto& b : self->bindings_) {
      const KeyCode now = keycode_of(gdk_display, b.keyval);
      if (now == b.keycode) continue;
      if (b.keycode != 0) ungrab(display, b.keycode, b.modifiers);
      b.keycode = now != 0 && grab(display, now, b.modifiers) ? now : 0;
      if (now != 0 && b.keycode == 0) {
        log::warn("km::shell::shortcuts",
                  fmt::format("shortcut {} is held by another application in the new keyboard "
                              "layout; it waits for the next change",
                              b.shortcut));
      }
    }
    self->held_.clear();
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
      if (b.keycode != 0 && b.keycode == event->xkey.keycode &&
          (b.modifiers & ~kLockMasks) == state) {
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
  GdkKeymap* keymap_ = nullptr;
  std::vector<Binding> bindings_;
  // The shortcut keys pressed and not yet released.
  std::vector<KeyCode> held_;
};

bool grab(Display* display, KeyCode keycode, unsigned int modifiers) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  Window root = gdk_x11_get_default_root_xwindow();
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned int variant : kLockVariants) {
    XGrabKey(display, keycode, modifiers | variant, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  if (gdk_x11_display_error_trap_pop(gdk_display) == 0) return true;
  // Another client holds the combination; give back whatever part was taken.
  ungrab(display, keycode, modifiers);
  return false;
}

void ungrab(Display* display, KeyCode keycode, unsigned int modifiers) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned int variant : kLockVariants) {
    XUngrabKey(display, keycode, modifiers | variant, gdk_x11_get_default_root_xwindow());
  }
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

}  // namespace

std::unique_ptr<platform::GlobalShortcut> make_x11_shortcuts() {
  return std::make_unique<X11Shortcuts>();
}

}  // namespace km::shell
