#include "ipc/update_commands.h"

#include "commands/update.h"
#include "ipc/db_input.h"

namespace km::ipc {
namespace {

using app::App;
using nlohmann::ordered_json;
using updater::UpdateModule;

auto module() { return state_input<UpdateModule>("UpdateModule"); }

}  // namespace

void add_update_commands(CommandTable& table) {
  table.add(sync_command(
      "get_update_state",
      [](UpdateModule& m) { return updater::state_to_wire(commands::get_update_state(m)); },
      module()));
  table.add(sync_command(
      "dismiss_update",
      [](App& app, UpdateModule& m) {
        return updater::state_to_wire(commands::dismiss_update(app, m));
      },
      app_input(), module()));
  table.add(sync_command(
      "is_update_supported", [](UpdateModule& m) { return commands::is_update_supported(m); },
      module()));
  table.add(async_command(
      "check_for_update",
      [](App& app, app::Db& db, UpdateModule& m) -> Result<ordered_json> {
        auto state = commands::check_for_update(app, db, m);
        if (!state) return fail(std::move(state.error()));
        return updater::state_to_wire(*state);
      },
      app_input(), db_state(), module()));
  table.add(async_command(
      "install_update",
      [](App& app, UpdateModule& m) {
        auto target = app.try_state<updater::InstallTarget>();
        return updater::state_to_wire(commands::install_update(app, m, target.get()));
      },
      app_input(), module()));
}

}  // namespace km::ipc
