// What the tray menu's items do: switch recording, pause it for a while or until the next
// logical day, bring the window back, or end the program. Failures are ignored: a menu handler
// reports nothing.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "control/context.h"
#include "util/clock.h"

namespace km::control {

// Takes work that waits for the database off the calling (main) thread and runs it in the
// order it was handed over (the program's database queue). Empty: the work runs at once.
using DatabaseWork = std::function<void(std::function<void()> job)>;

// The items that write the recording setting or read the start of the day go to `post`, so that
// another program holding the database never stops the menu's (main) thread; each decides what
// it does when it runs, so that two quick toggles switch twice. The window and quit items act
// at once. A pause keeps the context for its timer; "until tomorrow" counts from the moment of
// the click.
void on_tray_menu_event(const std::shared_ptr<const ControlContext>& control,
                        std::string_view item_id, const util::Clock& clock = util::system_clock(),
                        const DatabaseWork& post = {});

}  // namespace km::control
