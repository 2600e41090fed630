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

int64_t secs_until_next_logical_day(app::Db* db, const util::Clock& clock) {
  std::string start_of_day{storage::kDefaultStartOfDay};
  if (db != nullptr) {
    auto guard = db->lock();
    if (auto stored = storage::start_of_day_setting(guard.conn())) start_of_day = *stored;
  }
  auto now = util::local_from_secs(clock.now_secs());
  if (!now) return 60;
  return model::secs_until_day_start(*now, start_of_day);
}

}  // namespace

void on_tray_menu_event(const std::shared_ptr<const ControlContext>& control,
                        std::string_view item_id, const util::Clock& clock) {
  auto item = platform::tray_item_from_id(item_id);
  if (!item || !control) return;
  switch (*item) {
    case platform::TrayItem::Toggle:
      (void)set_recording_state(*control, !is_recording(*control));
      break;
    case platform::TrayItem::Pause15:
      pause_recording(control, 900);
      break;
    case platform::TrayItem::Pause60:
      pause_recording(control, 3600);
      break;
    case platform::TrayItem::PauseToday:
      pause_recording(control, secs_until_next_logical_day(control->db.get(), clock));
      break;
    case platform::TrayItem::Quit:
      if (control->exit) control->exit->request_exit(0);
      break;
  }
}

}  // namespace km::control
