#include "commands/settings_commands.h"

#include <fmt/format.h>

#include <optional>

#include "app/app_paths.h"
#include "app/app_state.h"
#include "model/settings_json.h"
#include "platform/tray.h"
#include "storage/settings_repo.h"
#include "storage/timer_repo.h"
#include "util/unicode_text.h"

namespace km::commands {
namespace {

// Registers the trimmed text unless nothing is left of it.
Result<void> register_hotkey(const SettingsDesktop& desktop, std::string_view text) {
  const std::string_view trimmed = util::trim_unicode_whitespace(text);
  if (trimmed.empty()) return {};
  return desktop.shortcuts->register_shortcut(trimmed, desktop.on_hotkey);
}

// Back to the hotkey that was active before; a failure here leaves no hotkey.
void restore_hotkey(const SettingsDesktop& desktop, std::string_view previous) {
  desktop.shortcuts->unregister_all();
  (void)register_hotkey(desktop, previous);
}

void follow_autostart(app::Db& db, platform::Autostart& autostart, bool wanted) {
  (void)(wanted ? autostart.enable() : autostart.disable());
  auto actual = autostart.is_enabled();
  if (!actual || *actual == wanted) return;
  auto guard = db.lock();
  (void)storage::set_setting(guard.conn(), "autostart", *actual ? "true" : "false");
}

// The menu's labels and the tooltip in the language just saved. The recording switch keeps the
// stored "recording_enabled" equal to the in-memory flag, so the stored value is read here.
void relabel_tray(app::App& app, app::Db& db) {
  bool recording = false;
  std::optional<std::string> running_tag;
  {
    auto guard = db.lock();
    recording = storage::setting_is_true(guard.conn(), "recording_enabled").value_or(false);
    // A failed read counts as no running session.
    if (auto running = storage::find_running_timer(guard.conn()); running && *running) {
      running_tag = (*running)->tag;
    }
  }
  const util::Lang lang = model::current_language(&db);
  if (auto toggle = app.try_state<platform::TrayToggleItem>()) {
    toggle->set_text(platform::tray_item_label(platform::TrayItem::Toggle, lang, recording));
  }
  if (auto menu = app.try_state<platform::TrayMenu>()) platform::relabel_tray_menu(*menu, lang);
  if (auto icon = app.try_state<platform::TrayIcon>()) {
    std::optional<platform::RecordingFault> fault;
    bool sync_refused = false;
    if (auto state = app.try_state<app::AppState>()) {
      MutexLock lock(state->mutex);
      fault = state->fault;
      sync_refused = state->sync_refused;
    }
    icon->set_tooltip(platform::tray_tooltip(lang, running_tag, fault, sync_refused));
    icon->set_recording_image(recording, platform::tray_state_text(recording, lang));
  }
}

Result<model::Settings> read_settings(app::Db& db) {
  auto guard = db.lock();
  return model::load_settings(guard.conn());
}

}  // namespace

SettingsDesktop settings_desktop_of(const app::App& app) {
  SettingsDesktop desktop;
  if (auto shortcuts = app.try_state<platform::GlobalShortcut>())
    desktop.shortcuts = shortcuts.get();
  if (auto autostart = app.try_state<platform::Autostart>()) desktop.autostart = autostart.get();
  if (auto handler = app.try_state<StopwatchHotkeyHandler>()) desktop.on_hotkey = handler->handler;
  return desktop;
}

Result<model::Settings> get_settings(app::Db& db) { return read_settings(db); }

Result<std::shared_ptr<const std::string>> get_settings_json(app::Db& db) {
  auto guard = db.lock();
  return model::load_settings_json(guard.conn());
}

Result<model::Settings> update_settings(app::App& app, app::Db& db, const SettingsDesktop& desktop,
                                        const model::SettingsPatch& patch) {
  // Nothing outside the table is touched for a patch that cannot be saved.
  if (auto valid = model::validate_settings_patch(patch); !valid) return fail(valid.error());

  const bool change_hotkey = patch.stopwatch_hotkey && desktop.shortcuts != nullptr;
  std::string previous_hotkey;
  if (change_hotkey) {
    auto before = read_settings(db);
    if (!before) return fail(before.error());
    previous_hotkey = before->stopwatch_hotkey;

    desktop.shortcuts->unregister_all();
    if (auto registered = register_hotkey(desktop, *patch.stopwatch_hotkey); !registered) {
      restore_hotkey(desktop, previous_hotkey);
      return fail_other(
          fmt::format("ホットキー「{}」の登録に失敗しました（他アプリと競合の可能性）: {}",
                      util::trim_unicode_whitespace(*patch.stopwatch_hotkey),
                      app_error_message(registered.error())));
    }
  }

  Result<void> saved;
  {
    auto guard = db.lock();
    saved = model::save_settings(guard.conn(), patch);
  }
  if (!saved) {
    if (change_hotkey) restore_hotkey(desktop, previous_hotkey);
    return fail(saved.error());
  }

  if (patch.autostart && desktop.autostart != nullptr) {
    follow_autostart(db, *desktop.autostart, *patch.autostart);
  }
  if (patch.language) relabel_tray(app, db);
  return read_settings(db);
}

Result<model::Settings> update_settings(app::App& app, app::Db& db,
                                        const model::SettingsPatch& patch) {
  return update_settings(app, db, settings_desktop_of(app), patch);
}

Result<std::string> get_data_path(const app::App& app) {
  if (!app.data_dir().empty()) return util::to_valid_utf8(app.data_dir().native());
  auto dir = app::app_data_dir();
  if (!dir) return fail_other(dir.error().detail);
  return util::to_valid_utf8(dir->native());
}

}  // namespace km::commands
