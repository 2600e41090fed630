#include "control/recording.h"

#include "app/app_state.h"
#include "app/db.h"
#include "collectors/runner.h"
#include "control/timer_events.h"
#include "control/tray_handlers.h"
#include "model/settings.h"
#include "platform/tray.h"
#include "storage/settings_repo.h"
#include "util/log.h"

namespace km::control {
namespace {

constexpr std::string_view kTarget = "kestrowmark_lib::services::recording";

}  // namespace

collectors::CollectorDeps collector_deps(const ControlContext& control) {
  collectors::CollectorDeps deps = control;
  if (control.tray_icon) {
    deps.fault_changed = [tray = ControlContext(control),
                          memory = std::make_shared<TooltipMemory>()] {
      refresh_tray_tooltip(tray, *memory);
    };
  }
  return deps;
}

Result<void> set_recording_state(const ControlContext& control, bool enabled) {
  const auto& db = control.db;
  const auto& recording = control.recording;
  if (!db || !recording || control.app == nullptr) {
    return fail_other("recording state is not registered");
  }
  {
    auto guard = db->lock();
    MutexLock lock(recording->mutex);
    ++recording->pause_generation;
    auto written =
        storage::set_setting(guard.conn(), "recording_enabled", enabled ? "true" : "false");
    if (!written) return fail(written.error());
    recording->recording = enabled;
  }

  const util::Lang lang = model::current_language(db.get());
  refresh_tray(control.tray_icon.get(), enabled, lang);
  if (control.tray_toggle) {
    control.tray_toggle->set_text(
        platform::tray_item_label(platform::TrayItem::Toggle, lang, enabled));
  }
  control.app->emit("recording-changed", enabled);

  // The flag decides, not this call's argument: a pause timer and a user toggle may have
  // switched it again since the write above, and the collector must follow the last word.
  MutexLock lock(recording->mutex);
  if (!recording->recording) {
    if (recording->collector) {
      recording->collector->abort();
      recording->collector.reset();
    }
  } else if (!recording->collector) {
    if (auto task = collectors::start_collector(collector_deps(control))) {
      recording->collector = std::move(*task);
    } else {
      log::warn(kTarget, task.error().detail);
    }
  }
  return {};
}

bool is_recording(const ControlContext& control) {
  const auto& recording = control.recording;
  if (!recording) return false;
  MutexLock lock(recording->mutex);
  return recording->recording;
}

}  // namespace km::control
