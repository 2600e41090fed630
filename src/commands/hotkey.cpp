#include "commands/hotkey.h"

#include <string>

#include "commands/settings_commands.h"
#include "commands/timer.h"
#include "model/settings.h"
#include "util/unicode_text.h"

namespace km::commands {

void on_stopwatch_hotkey(const app::App& app, platform::ShortcutState state) {
  if (state == platform::ShortcutState::Released) return;
  auto db = app.try_state<app::Db>();
  if (!db) return;
  static_cast<void>(toggle_timer(*db, app));
}

Result<void> set_hotkey_capturing(const app::App& app, app::Db& db, bool capturing) {
  const SettingsDesktop desktop = settings_desktop_of(app);
  if (desktop.shortcuts != nullptr) desktop.shortcuts->unregister_all();
  if (capturing) return {};

  std::string hotkey;
  {
    auto guard = db.lock();
    auto settings = model::load_shared_settings(guard.conn());
    if (!settings) return fail(std::move(settings.error()));
    hotkey = std::string(util::trim_unicode_whitespace((*settings)->stopwatch_hotkey));
  }
  if (hotkey.empty() || desktop.shortcuts == nullptr) return {};
  platform::GlobalShortcut::Handler handler = desktop.on_hotkey;
  if (!handler) {
    handler = [&app](std::string_view, platform::ShortcutState state) {
      on_stopwatch_hotkey(app, state);
    };
  }
  static_cast<void>(desktop.shortcuts->register_shortcut(hotkey, std::move(handler)));
  return {};
}

}  // namespace km::commands
