#include "control/timer_events.h"

#include "app/app_state.h"
#include "app/db.h"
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

namespace {

// What the tooltip tells besides the stopwatch: the recording fault and a refused sync pass.
struct TrayNotices {
  std::optional<platform::RecordingFault> fault;
  bool sync_refused = false;
};

TrayNotices tray_notices(const ControlContext& control) {
  if (!control.recording) return {};
  MutexLock lock(control.recording->mutex);
  return {control.recording->fault, control.recording->sync_refused};
}

}  // namespace

void emit_timer_changed(const ControlContext& control,
                        const std::optional<storage::RunningTimer>& timer) {
  if (control.app != nullptr) {
    control.app->emit(kTimerChangedEvent, nlohmann::json(running_timer_json(timer)));
  }
  if (!control.tray_icon) return;
  std::optional<std::string> tag;
  if (timer) tag = timer->tag;
  const TrayNotices notices = tray_notices(control);
  control.tray_icon->set_tooltip(platform::tray_tooltip(model::current_language(control.db.get()),
                                                        tag, notices.fault, notices.sync_refused));
}

void refresh_tray_tooltip(const ControlContext& control, TooltipMemory& memory) {
  if (!control.tray_icon) return;
  std::optional<util::Lang> lang;
  std::optional<std::optional<std::string>> tag;
  if (control.db) {
    auto guard = control.db->lock();
    if (auto settings = model::load_settings(guard.conn())) {
      lang = util::lang_from_code(settings->language);
    }
    if (auto running = storage::find_running_timer(guard.conn())) {
      tag = *running ? std::optional((*running)->tag) : std::nullopt;
    }
  }
  MutexLock lock(memory.mutex);
  if (lang) memory.lang = lang;
  if (tag) memory.running_tag = *tag;
  // Never read: what an unreadable database gives everywhere else.
  const TrayNotices notices = tray_notices(control);
  control.tray_icon->set_tooltip(platform::tray_tooltip(memory.lang.value_or(util::Lang::Ja),
                                                        memory.running_tag, notices.fault,
                                                        notices.sync_refused));
}

}  // namespace km::control
