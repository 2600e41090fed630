// The settings commands: the whole typed settings record, the patch with what it means outside
// the settings table (the stopwatch hotkey, the start-at-login entry, the tray's texts), and the
// data folder.
//
// They run on the main thread, one at a time. update_settings takes the Db lock for each
// database step only and calls the desktop facilities without it.
#pragma once

#include <memory>
#include <string>

#include "app/app.h"
#include "app/db.h"
#include "model/settings.h"
#include "platform/autostart.h"
#include "platform/global_shortcut.h"

namespace km::commands {

// The handler the stopwatch shortcut runs, registered as managed state by the host.
struct StopwatchHotkeyHandler {
  platform::GlobalShortcut::Handler handler;
};

// What update_settings changes outside the settings table; a facility that is null is skipped.
struct SettingsDesktop {
  platform::GlobalShortcut* shortcuts = nullptr;
  platform::GlobalShortcut::Handler on_hotkey;
  platform::Autostart* autostart = nullptr;
};

// The facilities registered as managed state: platform::GlobalShortcut, platform::Autostart and
// StopwatchHotkeyHandler. The pointers live as long as the application handle.
SettingsDesktop settings_desktop_of(const app::App& app);

Result<model::Settings> get_settings(app::Db& db);
// The settings as the page receives them, the JSON text shared with the read cache (no copy of
// the record, no encoding while the table is unchanged).
Result<std::shared_ptr<const std::string>> get_settings_json(app::Db& db);

// All or nothing: a patch that fails validation, a hotkey that cannot be registered or a failed
// save leaves the table, the hotkey and the login entry as they were. Afterwards the login entry
// follows a given autostart (the stored value corrected to what the system reports), and the
// tray follows a given language. Result: the settings as stored now.
Result<model::Settings> update_settings(app::App& app, app::Db& db, const SettingsDesktop& desktop,
                                        const model::SettingsPatch& patch);
// The same with the facilities from the application's managed state.
Result<model::Settings> update_settings(app::App& app, app::Db& db,
                                        const model::SettingsPatch& patch);

// The data folder as text, parts that are not valid UTF-8 replaced by U+FFFD; not created or
// checked.
Result<std::string> get_data_path(const app::App& app);

}  // namespace km::commands
