// Desktop notifications through libnotify (the freedesktop notification service on the session
// bus). Callable from any thread: calls are serialised.
#pragma once

#include <memory>
#include <string>

#include "platform/notifications.h"

namespace km::platform::linux_os {

std::unique_ptr<Notifications> make_libnotify_notifications(std::string app_name);

}  // namespace km::platform::linux_os
