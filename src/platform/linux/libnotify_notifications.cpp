#include "platform/linux/libnotify_notifications.h"

#include <libnotify/notify.h>

#include <mutex>

namespace km::platform::linux_os {
namespace {

class LibnotifyNotifications final : public Notifications {
 public:
  explicit LibnotifyNotifications(std::string app_name) : app_name_(std::move(app_name)) {}

  Result<void> notify(std::string_view title, std::string_view body) override {
    std::lock_guard lock(mutex_);
    if (!notify_is_initted() && !notify_init(app_name_.c_str())) {
      return fail_other("notifications unavailable");
    }
    const std::string t(title);
    const std::string b(body);
    NotifyNotification* notification = notify_notification_new(t.c_str(), b.c_str(), nullptr);
    GError* error = nullptr;
    const bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (shown) return {};
    std::string text = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return fail_other(std::move(text));
  }

 private:
  std::mutex mutex_;
  std::string app_name_;
};

}  // namespace

std::unique_ptr<Notifications> make_libnotify_notifications(std::string app_name) {
  return std::make_unique<LibnotifyNotifications>(std::move(app_name));
}

}  // namespace km::platform::linux_os
