#include "control/tray_menu.h"

#include "app/db.h"
#include "control/pause.h"
#include "control/recording.h"
#include "model/settings.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "util/time.h"

namespace km::control {
namespace {

int64_t secs_until_next_logical_day(const app::App& app, const util::Clock& clock) {
  std::string start_of_day{storage::kDefaultStartOfDay};
  if (auto db = app.try_state<app::Db>()) {
    auto guard = db->lock();
    if (auto stored = storage::start_of_day_setting(guard.conn())) start_of_day = *stored;
  }
  auto now = util::local_from_secs(clock.now_secs());
  if (!now) return 60;
  return model::secs_until_day_start(*now, start_of_day);
}

}  // namespace

void on_tray_menu_event(const std::shared_ptr<app::App>& app, std::string_view item_id,
                        const util::Clock& clock) {
  auto item = platform::tray_item_from_id(item_id);
  if (!item) return;
  switch (*item) {
    case platform::TrayItem::Toggle:
      (void)set_recording_state(app, !is_recording(*app));
      break;
    case platform::TrayItem::Pause15:
      pause_recording(app, 900);
      break;
    case platform::TrayItem::Pause60:
      pause_recording(app, 3600);
      break;
    case platform::TrayItem::PauseToday:
      pause_recording(app, secs_until_next_logical_day(*app, clock));
      break;
    case platform::TrayItem::Quit:
      if (auto exit = app->try_state<platform::ExitRequest>()) exit->request_exit(0);
      break;
  }
}

}  // namespace km::control
