// The system clipboard, text only. Called on the main thread.
#pragma once

#include <string_view>

#include "util/app_error.h"

namespace km::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Result<void> write_text(std::string_view text) = 0;
};

}  // namespace km::platform
