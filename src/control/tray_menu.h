// What the tray menu's items do: switch recording, pause it for a while or until the next
// logical day, or end the program. Failures are ignored: a menu handler reports nothing.
#pragma once

#include <memory>
#include <string_view>

#include "control/context.h"
#include "util/clock.h"

namespace km::control {

// A pause keeps the context for its timer.
void on_tray_menu_event(const std::shared_ptr<const ControlContext>& control,
                        std::string_view item_id, const util::Clock& clock = util::system_clock());

}  // namespace km::control
