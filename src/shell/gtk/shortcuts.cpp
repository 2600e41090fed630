#include <fmt/format.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <map>

#include "shell/accelerator.h"
#include "shell/gtk/platform.h"

namespace km::shell::gtk {
namespace {

class KeybinderShortcuts final : public platform::GlobalShortcut {
 public:
  ~KeybinderShortcuts() override { unregister_all(); }

  Result<void> register_shortcut(std::string_view shortcut, Handler handler) override {
    auto accelerator = to_toolkit_accelerator(shortcut);
    if (!accelerator) return fail(accelerator.error());
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(accelerator->c_str(), &key, &modifiers);
    if (key == 0) return fail_other(fmt::format("不正なショートカットです: {}", shortcut));
    if (!init()) return fail_other("global shortcuts need an X11 display");
    if (bindings_.contains(*accelerator)) {
      return fail_other(fmt::format("ショートカットは登録済みです: {}", shortcut));
    }
    auto binding = std::make_unique<Binding>(Binding{std::string(shortcut), std::move(handler)});
    // keybinder grabs the key with every lock-key variant; a grab taken by another client fails.
    if (!keybinder_bind(accelerator->c_str(), &KeybinderShortcuts::on_key, binding.get())) {
      return fail_other(
          fmt::format("ショートカット {} は他のアプリケーションが使用しています", shortcut));
    }
    bindings_.emplace(*accelerator, std::move(binding));
    return {};
  }

  void unregister_all() override {
    for (auto& [accelerator, binding] : bindings_) {
      keybinder_unbind(accelerator.c_str(), &KeybinderShortcuts::on_key);
    }
    bindings_.clear();
  }

 private:
  struct Binding {
    std::string shortcut;
    Handler handler;
  };

  static void on_key(const char*, void* data) {
    auto* binding = static_cast<Binding*>(data);
    // keybinder reports presses only.
    if (binding->handler) binding->handler(binding->shortcut, platform::ShortcutState::Pressed);
  }

  bool init() {
    if (!initialised_) {
      keybinder_init();
      initialised_ = true;
    }
    return keybinder_supported();
  }

  bool initialised_ = false;
  std::map<std::string, std::unique_ptr<Binding>> bindings_;
};

}  // namespace

std::unique_ptr<platform::GlobalShortcut> make_keybinder_shortcuts() {
  return std::make_unique<KeybinderShortcuts>();
}

}  // namespace km::shell::gtk
