// The Linux implementations of the desktop facilities: GTK dialogs and clipboard,
// the system URL handler, XDG autostart and URL-scheme desktop entries, X11 key grabs for shortcuts
// and the ayatana app indicator for the tray.
//
// All of them are made and used on the main thread unless a class says otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/global_shortcut.h"
#include "platform/tray.h"
#include "platform/url_opener.h"
#include "util/app_error.h"
#include "util/lang.h"

typedef struct _GtkWindow GtkWindow;

namespace km::shell {

// The window dialogs are placed over; may be null.
using ParentWindow = std::function<GtkWindow*()>;

std::unique_ptr<platform::Dialogs> make_gtk_dialogs(ParentWindow parent);
std::unique_ptr<platform::Clipboard> make_gtk_clipboard();
// Opens only addresses of the opener's scope (http, https, mailto, tel).
std::unique_ptr<platform::UrlOpener> make_gio_url_opener();
// The entry "<config>/autostart/com.kestrowmark.app.desktop" starting the program.
std::unique_ptr<platform::Autostart> make_xdg_autostart(std::filesystem::path program);
// Passive key grabs on the X11 root window, with every lock-key variant.
std::unique_ptr<platform::GlobalShortcut> make_x11_shortcuts();

// Writes the desktop entry that hands "kestrowmark:" links to the program and makes it the
// default handler of the scheme.
Result<void> register_url_scheme(const std::filesystem::path& program);

// The program's own path, symbolic links resolved.
std::filesystem::path current_program();

// The tray: an indicator with the menu items in the given order; on_item gets the item's id.
struct TrayMenuEntry {
  std::string id;
  std::string label;
};

class TrayBuilder {
 public:
  struct State;
  explicit TrayBuilder(std::function<void(std::string_view id)> on_item);
  // The menu: its items, the toggle among them; the icon is built by build_icon. The menu's
  // labels are set by the items' ids (platform::tray_item_id).
  Result<platform::TrayMenuParts> build_menu(const std::vector<TrayMenuEntry>& items,
                                             std::string_view toggle_id);
  // The image's description says whether it records (hosts show it under the title).
  Result<std::shared_ptr<platform::TrayIcon>> build_icon(std::string_view id, bool recording,
                                                         std::string_view tooltip,
                                                         std::string_view description);

 private:
  std::shared_ptr<State> state_;
};

}  // namespace km::shell
