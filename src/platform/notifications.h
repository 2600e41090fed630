// Desktop notifications. May be called from any thread.
#pragma once

#include <string_view>

#include "util/app_error.h"

namespace km::platform {

class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual Result<void> notify(std::string_view title, std::string_view body) = 0;
};

}  // namespace km::platform
