// A StatusNotifierItem host for the test's session bus: it owns the watcher's name, takes the
// registrations of tray items and remembers them, as a desktop panel would. Without one the
// indicator library falls back to an XEmbed icon, which is not what the program ships for.
//
// Runs its own main loop on a thread of its own; items() may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainLoop GMainLoop;
typedef struct _GMainContext GMainContext;

namespace km::testing {

class TrayHost {
 public:
  explicit TrayHost(const std::string& bus_address);
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  bool ok() const { return ready_; }
  // The services (with their object paths) that registered an item, in order.
  std::vector<std::string> items() const;

  // Implementation details reachable from the C callbacks.
  void add_item(std::string item);

 private:
  void run(std::string bus_address);

  mutable std::mutex mutex_;
  std::vector<std::string> items_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ready_ = false;
  std::thread thread_;
};

}  // namespace km::testing
