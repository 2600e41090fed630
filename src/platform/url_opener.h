// Opens an address with the system's handler for its scheme, never through a shell.
#pragma once

#include <string_view>

#include "util/app_error.h"

namespace km::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Result<void> open_url(std::string_view url) = 0;
};

}  // namespace km::platform
