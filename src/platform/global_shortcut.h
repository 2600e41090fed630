// System-wide keyboard shortcuts. Handlers run on the main thread.
#pragma once

#include <functional>
#include <string_view>

#include "util/app_error.h"

namespace km::platform {

enum class ShortcutState { Pressed, Released };

class GlobalShortcut {
 public:
  using Handler = std::function<void(std::string_view shortcut, ShortcutState state)>;
  virtual ~GlobalShortcut() = default;
  // Registers the shortcut text ("Control+Shift+S"); an invalid text or a combination taken by
  // another program is an error.
  virtual Result<void> register_shortcut(std::string_view shortcut, Handler handler) = 0;
  virtual void unregister_all() = 0;
};

}  // namespace km::platform
