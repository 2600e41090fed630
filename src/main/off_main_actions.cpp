#include "main/off_main_actions.h"

#include "commands/hotkey.h"
#include "model/settings.h"

namespace km::main {

control::DatabaseWork post_to(std::shared_ptr<ipc::DatabaseQueue> queue) {
  return [queue = std::move(queue)](std::function<void()> job) { queue->post(std::move(job)); };
}

platform::GlobalShortcut::Handler queued_stopwatch_hotkey(
    std::weak_ptr<const app::App> app, std::shared_ptr<ipc::DatabaseQueue> queue) {
  return [app = std::move(app), queue = std::move(queue)](std::string_view,
                                                          platform::ShortcutState state) {
    if (state != platform::ShortcutState::Pressed) return;
    queue->post([app] {
      if (auto running = app.lock())
        commands::on_stopwatch_hotkey(*running, platform::ShortcutState::Pressed);
    });
  };
}

void LanguageCache::follow(std::shared_ptr<app::Db> db) {
  {
    MutexLock lock(mutex_);
    db_ = std::move(db);
  }
  settings_changed();
}

void LanguageCache::settings_changed() {
  std::shared_ptr<app::Db> db;
  {
    MutexLock lock(mutex_);
    db = db_;
  }
  if (!db) return;
  queue_->post(
      [db = std::move(db), lang = lang_] {
        auto guard = db->lock();
        if (auto settings = model::load_shared_settings(guard.conn())) {
          lang->store(util::lang_from_code((*settings)->language));
        }
      },
      ipc::Access::Read);
}

void LanguageFollowingEvents::emit(std::string_view event, const nlohmann::json& payload) {
  if (event == app::kSettingsChangedEvent) language_->settings_changed();
  events_->emit(event, payload);
}

}  // namespace km::main
