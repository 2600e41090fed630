// The test's side of the private session bus: who owns the program's name, and its tray as a
// StatusNotifierItem host sees it (properties and the exported menu).
#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace km::testing {

// The name the program owns on the session bus.
inline constexpr const char* kAppName = "com.kestrowmark.app";

struct TrayMenuItem {
  int id = 0;
  std::string label;
};

class SessionBus {
 public:
  explicit SessionBus(const std::string& address);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool ok() const { return connection_ != nullptr; }
  bool name_has_owner(const std::string& name);
  // The property of the program's tray item "main", as text.
  std::optional<std::string> tray_property(const std::string& property);
  std::vector<TrayMenuItem> tray_menu();
  // Clicks a menu item the way a tray host does.
  bool click_tray_item(int id);

 private:
  GDBusConnection* connection_ = nullptr;
};

}  // namespace km::testing
