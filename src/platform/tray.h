// The tray as the back end sees it: the icon "main" and the recording toggle entry of its menu,
// both registered as managed state by the host, and the texts they show.
//
// The implementations (GTK host, test fake) must accept calls from any thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/lang.h"

namespace km::platform {

// The menu's recording toggle entry.
class TrayToggleItem {
 public:
  virtual ~TrayToggleItem() = default;
  virtual void set_text(std::string_view text) = 0;
};

enum class TrayItem { Toggle, Pause15, Pause60, PauseToday, ShowWindow, Quit };

// The menu's items, whose labels follow the UI language.
class TrayMenu {
 public:
  virtual ~TrayMenu() = default;
  virtual void set_label(TrayItem item, std::string_view text) = 0;
};

// What building the menu gives: its toggle entry and the menu itself.
struct TrayMenuParts {
  std::shared_ptr<TrayToggleItem> toggle;
  std::shared_ptr<TrayMenu> menu;
};

// The tray icon "main".
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Shows the recording image when true, the idle image otherwise, with the text that says so
  // (hosts show it under the title).
  virtual void set_recording_image(bool recording, std::string_view description) = 0;
  virtual void set_tooltip(std::string_view text) = 0;
};

// The menu's items in their order: switch, pauses, the window, quit. A host that opens the menu
// on a click of the icon does not tell the program of the click, so the menu shows the window
// too.
std::span<const TrayItem> tray_menu_items();

// The menu item ids, as the menu handler receives them.
std::string_view tray_item_id(TrayItem item);
std::optional<TrayItem> tray_item_from_id(std::string_view id);

// The label of an item; the toggle shows its stop label while recording, its start label else.
std::string_view tray_item_label(TrayItem item, util::Lang lang, bool recording);

// Gives every item but the toggle (whose label follows recording too, set on its own entry)
// the label of the language.
void relabel_tray_menu(TrayMenu& menu, util::Lang lang);

// What the icon's image says: recording, or not recording.
std::string_view tray_state_text(bool recording, util::Lang lang);

// Why the collector's writes fail, as the tray and the page tell the user.
enum class RecordingFault {
  DiskFull,          // the disk (or the database's size limit) is full
  ReadOnly,          // the data folder or the database file cannot be written
  DatabaseReplaced,  // the database file was moved, deleted or replaced under the program
  DatabaseLocked,    // another program holds the database; the samples wait in memory
  WriteFailed,       // any other failure of the database
};

// The fault's id as the page reads it ("disk_full", "read_only", "database_replaced",
// "database_locked", "write_failed").
std::string_view recording_fault_id(RecordingFault fault);

// The sentence that tells the user about the fault.
std::string_view recording_fault_text(RecordingFault fault, util::Lang lang);

// "Kestrowmark" with no stopwatch running; "Kestrowmark ⏱ {tag}" while one runs, the
// language's word for measuring standing in for an empty tag. A recording fault adds a line
// saying what fails; a sync pass that does not publish this device's records a line saying so
// and where to look.
std::string tray_tooltip(util::Lang lang, const std::optional<std::string>& running_tag,
                         std::optional<RecordingFault> fault = std::nullopt,
                         bool sync_refused = false);

}  // namespace km::platform
