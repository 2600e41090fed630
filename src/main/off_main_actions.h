// The program's own actions that take the database, kept off the main thread: the stopwatch
// hotkey, the tray menu and the language of the host's notices. Another program may hold the
// database file for seconds; the main thread runs the window and must not wait for it. The work
// goes to the database queue the page's commands use, so that a hotkey press and a page call
// apply in the order the user made them; only its results come back to the main thread (the
// tray and window updates queue themselves there).
#pragma once

#include <atomic>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/db.h"
#include "control/tray_menu.h"
#include "ipc/database_queue.h"
#include "platform/event_sink.h"
#include "platform/global_shortcut.h"
#include "util/lang.h"
#include "util/mutex.h"

namespace km::main {

// Hands work to the queue (for the tray menu's items).
control::DatabaseWork post_to(std::shared_ptr<ipc::DatabaseQueue> queue);

// The stopwatch hotkey: a press toggles the stopwatch on the queue, each press after the ones
// before it; a release does nothing. Returns at once.
platform::GlobalShortcut::Handler queued_stopwatch_hotkey(
    std::weak_ptr<const app::App> app, std::shared_ptr<ipc::DatabaseQueue> queue);

// The language of the host's own notices for the main thread, which draws them: read on the
// queue when a database is followed and again after each change of the settings, so that
// asking for it never waits. A read that fails keeps the last language. Thread-safe.
class LanguageCache {
 public:
  explicit LanguageCache(std::shared_ptr<ipc::DatabaseQueue> queue)
      : queue_(std::move(queue)),
        lang_(std::make_shared<std::atomic<util::Lang>>(util::Lang::Ja)) {}

  // The last language read; Japanese before the first read.
  util::Lang current() const { return lang_->load(); }

  // Reads the language of this database from now on, the first time at once.
  void follow(std::shared_ptr<app::Db> db);

  // The stored settings changed: reads the language again, after the work already queued.
  void settings_changed();

 private:
  std::shared_ptr<ipc::DatabaseQueue> queue_;
  std::shared_ptr<std::atomic<util::Lang>> lang_;
  mutable Mutex mutex_;
  std::shared_ptr<app::Db> db_ KM_GUARDED_BY(mutex_);
};

// The host's events, passed on unchanged; a change of the settings also tells the language
// cache.
class LanguageFollowingEvents final : public platform::EventSink {
 public:
  LanguageFollowingEvents(std::shared_ptr<platform::EventSink> events,
                          std::shared_ptr<LanguageCache> language)
      : events_(std::move(events)), language_(std::move(language)) {}

  void emit(std::string_view event, const nlohmann::json& payload) override;

 private:
  std::shared_ptr<platform::EventSink> events_;
  std::shared_ptr<LanguageCache> language_;
};

}  // namespace km::main
