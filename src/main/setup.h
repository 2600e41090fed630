// The setup sequence: what the program does once, on the main thread, after its window exists:
// the database (or the error dialog and exit 1), start at login, the managed state (with the
// deep-link facility, which then handles the first start's link), the updater and its check at
// start, the language-model engine, the stopwatch hotkey, the tray and the daily scheduler. The
// tasks among them (update check, collector, sync pass, scheduler) may start once the page has
// painted, so that they take nothing from its first frame; what writes (the login entry's
// setting, the sync pass, the scheduler) also waits for the database file's check.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "control/context.h"
#include "deeplink/deep_links.h"
#include "model/database.h"
#include "platform/autostart.h"
#include "platform/child_process.h"
#include "platform/dialogs.h"
#include "platform/global_shortcut.h"
#include "platform/notifications.h"
#include "platform/tray.h"
#include "runtime/task.h"
#include "storage/sqlite.h"
#include "util/app_error.h"
#include "util/lang.h"

namespace km::main {

// What the sequence uses of the desktop; the host provides the real ones, tests their fakes.
struct SetupFacilities {
  platform::Autostart* autostart = nullptr;
  platform::GlobalShortcut* shortcuts = nullptr;
  platform::Dialogs* dialogs = nullptr;
  std::function<void(int code)> request_exit;
  std::function<void(std::string_view shortcut, platform::ShortcutState state)> on_hotkey;
  std::function<Result<platform::TrayMenuParts>(util::Lang lang, bool recording)> build_tray_menu;
  std::function<Result<std::shared_ptr<platform::TrayIcon>>(util::Lang lang, bool recording)>
      build_tray_icon;
  // Where diagnostics of start-up go (standard error in the program).
  std::function<void(std::string_view line)> write_error;
  // Starts the collector task; called once the settings are read, when recording is on.
  std::function<void()> start_collector;
  // Starts the update check of the start on a task of its own, once the updater is registered.
  std::function<void()> start_update_check;
  // Starts the model server child when a model request first needs it.
  std::shared_ptr<platform::ProcessSpawner> spawner;
  // Starts the daily scheduler as the last step; its handle is kept in GenState.
  std::function<Result<runtime::TaskHandle>()> start_scheduler;
  // Hands over the database connection whose opening began when the program started, beside
  // the toolkit and the page; without it the sequence opens the database itself.
  std::function<Result<sqlite::Connection>()> open_database;
  // Where the sequence's own opens (a try again after another program held the file) run the
  // file's check; without it they wait for the check.
  model::CheckHandover run_check;
  // Holds the start-up work that the page's first frame does not need (the update check, the
  // collector, the sync pass and the scheduler, in this order) until that frame is painted;
  // without it the work runs at once.
  std::function<void(std::function<void()> job)> after_first_frame;
  // Holds the start-up work that writes (the login entry's setting, the sync pass and the
  // scheduler with its purges) until the file's check has passed; without it the work runs at
  // once. Until then a write would wait for the check with the database lock held, and every
  // read behind it with it.
  std::function<void(std::function<void()> job)> after_database_check;
};

// The text of the error dialog shown when the database cannot be opened.
std::string database_error_message(const AppError& error, std::string_view location);

// The database file as the dialogs name it ("(不明)" without a data folder).
std::string database_location(const app::App& app);

// The text of the question asked when another program holds the database at the start.
std::string database_in_use_message(std::string_view location);

// What the start reads from the database before it builds anything; a failure ends the start
// with a dialog (or asks to try again while another program holds the file).
struct StartSettings {
  bool recording = false;
  std::string hotkey;
};
Result<StartSettings> read_start_settings(sqlite::Connection& conn);

// The key of the first stored setting (in key order) whose value the strict reading refuses.
std::optional<std::string> undecodable_setting(sqlite::Connection& conn);

// The text of the error dialog shown when a stored setting cannot be read: its name and why.
std::string setting_error_message(sqlite::Connection& conn, const AppError& error,
                                  std::string_view location);

// Unicode white space removed from both ends.
std::string trim_white_space(std::string_view text);

// Brings the login entry in line with the "autostart" setting and stores what the system
// really does when that differs.
void sync_autostart(sqlite::Connection& conn, platform::Autostart& autostart);

// What deep links reach, resolved from the managed state: the application, its window and its
// DeepLinks facility (each missing one left empty).
deeplink::LinkTargets deep_link_targets(const app::App& app);

// The collaborators of the program's own actions that the sequence resolved once, after the
// tray was built, and registered; resolved now from the managed state where it has not (yet).
std::shared_ptr<const control::ControlContext> control_of(const app::App& app);

// The daily scheduler of the program: the retention purges on every pass, the report pipeline
// with the registered model, notifications through the given facility.
Result<runtime::TaskHandle> start_daily_scheduler(
    std::shared_ptr<const app::App> app, std::shared_ptr<platform::Notifications> notifications);

// The sequence; an error is fatal for the program. After the database failure it has asked
// for exit code 1 and returns success.
Result<void> setup_app(app::App& app, const std::vector<std::string>& args,
                       const SetupFacilities& facilities);

}  // namespace km::main
