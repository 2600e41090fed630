#include "control/tray_menu.h"

#include <utility>

#include "app/db.h"
#include "control/pause.h"
#include "control/recording.h"
#include "control/window_events.h"
#include "model/settings.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "util/time.h"

namespace km::control {
namespace {

int64_t secs_until_next_logical_day(app::Db* db, int64_t now_secs) {
  std::string start_of_day{storage::kDefaultStartOfDay};
  if (db != nullptr) {
    auto guard = db->lock();
    if (auto stored = storage::start_of_day_setting(guard.conn())) start_of_day = *stored;
  }
  auto now = util::local_from_secs(now_secs);
  if (!now) return 60;
  return model::secs_until_day_start(*now, start_of_day);
}

void post_or_run(const DatabaseWork& post, std::function<void()> job) {
  if (post) {
    post(std::move(job));
  } else {
    job();
  }
}

}  // namespace

void on_tray_menu_event(const std::shared_ptr<const ControlContext>& control,
                        std::string_view item_id, const util::Clock& clock,
                        const DatabaseWork& post) {
  auto item = platform::tray_item_from_id(item_id);
  if (!item || !control) return;
  switch (*item) {
    case platform::TrayItem::Toggle:
      // The flag as it stands when the switch runs: a toggle queued behind another undoes it.
      post_or_run(post,
                  [control] { (void)set_recording_state(*control, !is_recording(*control)); });
      break;
    case platform::TrayItem::Pause15:
      post_or_run(post, [control] {
        pause_recording(control, PauseEnd{.kind = PauseEnd::Kind::Elapsed, .seconds = 900});
      });
      break;
    case platform::TrayItem::Pause60:
      post_or_run(post, [control] {
        pause_recording(control, PauseEnd{.kind = PauseEnd::Kind::Elapsed, .seconds = 3600});
      });
      break;
    case platform::TrayItem::PauseToday:
      // Over when the wall clock shows the day's start, however it was set in between.
      post_or_run(post, [control, now = clock.now_secs()] {
        const int64_t secs = secs_until_next_logical_day(control->db.get(), now);
        pause_recording(control,
                        PauseEnd{.kind = PauseEnd::Kind::WallClock, .at_ms = (now + secs) * 1000});
      });
      break;
    case platform::TrayItem::ShowWindow:
      raise_main_window(control->window.get());
      break;
    case platform::TrayItem::Quit:
      if (control->exit) control->exit->request_exit(0);
      break;
  }
}

}  // namespace km::control
