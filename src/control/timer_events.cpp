#include "control/timer_events.h"

#include "model/settings.h"
#include "platform/tray.h"

namespace km::control {

nlohmann::ordered_json running_timer_json(const std::optional<storage::RunningTimer>& timer) {
  if (!timer) return nullptr;
  nlohmann::ordered_json json;
  json["id"] = timer->id;
  json["start"] = timer->start;
  json["tag"] = timer->tag;
  json["note"] = timer->note ? nlohmann::ordered_json(*timer->note) : nullptr;
  return json;
}

void emit_timer_changed(const ControlContext& control,
                        const std::optional<storage::RunningTimer>& timer) {
  if (control.app != nullptr) {
    control.app->emit(kTimerChangedEvent, nlohmann::json(running_timer_json(timer)));
  }
  if (!control.tray_icon) return;
  std::optional<std::string> tag;
  if (timer) tag = timer->tag;
  control.tray_icon->set_tooltip(
      platform::tray_tooltip(model::current_language(control.db.get()), tag));
}

}  // namespace km::control
