// Start at login: the entry that starts the program, without arguments, when the user logs in.
#pragma once

#include "util/app_error.h"

namespace km::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace km::platform
