// The stopwatch hotkey: the handler the global-shortcut facility calls, and the command with
// which the settings page switches the hotkey off while the user records a new combination.
//
// The program runs the handler on its database line, off the main thread; both take the Db lock
// only through the bodies they call.
#pragma once

#include "app/app.h"
#include "app/db.h"
#include "platform/global_shortcut.h"
#include "util/app_error.h"

namespace km::commands {

// A press toggles the stopwatch (toggle_timer: stops the open session or starts one with the
// last tag); a release does nothing. Which shortcut fired is not looked at. Failures are
// dropped: a shortcut has nobody to tell.
void on_stopwatch_hotkey(const app::App& app, platform::ShortcutState state);

// Unregisters every shortcut (a failure ignored). With capturing, that is all: no hotkey is
// active while the user records one. Otherwise loads the settings and registers the saved
// "stopwatch_hotkey", trimmed of white space, when anything is left; a registration failure is
// ignored (the command still succeeds and no hotkey is active). Only a settings failure is
// returned. Uses the platform::GlobalShortcut and StopwatchHotkeyHandler registered as managed
// state; without a shortcut facility nothing is registered.
Result<void> set_hotkey_capturing(const app::App& app, app::Db& db, bool capturing);

}  // namespace km::commands
