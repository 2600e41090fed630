#include "main/setup.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/db.h"
#include "app/gen_state.h"
#include "commands/control_context.h"
#include "commands/report_run.h"
#include "control/log_retention.h"
#include "control/screenshot_retention.h"
#include "deeplink/deep_links.h"
#include "llm/engine.h"
#include "llm/model_download.h"
#include "llm/server_args.h"
#include "model/database.h"
#include "model/model_catalog.h"
#include "model/settings.h"
#include "reports/engine_model.h"
#include "reports/pipeline.h"
#include "reports/scheduler.h"
#include "storage/settings_repo.h"
#include "storage/timer_repo.h"
#include "sync/scheduler.h"
#include "updater/module.h"

namespace km::main {
namespace {

void run_retention_purges(const control::ControlContext& control, const util::Clock& clock) {
  control::run_log_retention_if_due(control, clock);
  control::purge_screenshots_daily(control, clock);
}

Result<storage::DailyReport> run_scheduled_report(const app::App& app, const std::string& date) {
  return commands::run_report_generation(app, date, reports::RunTrigger::Schedule);
}

}  // namespace

deeplink::LinkTargets deep_link_targets(const app::App& app) {
  return {&app, app.try_state<platform::MainWindow>().get(),
          app.try_state<deeplink::DeepLinks>().get()};
}

std::shared_ptr<const control::ControlContext> control_of(const app::App& app) {
  if (auto registered = app.try_state<control::ControlContext>()) return registered;
  return std::make_shared<const control::ControlContext>(commands::control_context(app));
}

Result<runtime::TaskHandle> start_daily_scheduler(
    std::shared_ptr<const app::App> app, std::shared_ptr<platform::Notifications> notifications) {
  reports::SchedulerHooks hooks;
  hooks.run_report = run_scheduled_report;
  hooks.run_purges = [control = control_of(*app)](const app::App&, const util::Clock& clock) {
    run_retention_purges(*control, clock);
  };
  hooks.notifications = std::move(notifications);
  reports::SchedulerContext context{app.get(), app->try_state<app::Db>(),
                                    app->try_state<app::GenState>()};
  return reports::start_scheduler(std::move(context), std::move(hooks));
}

std::string database_error_message(const AppError& error, std::string_view location) {
  return fmt::format(
      "Kestrowmark の起動に失敗しました。\n\n原因: {}\n\nデータの場所:\n{}\n\n"
      "このファイルを別の場所へ退避または削除すると回復できる場合があります。",
      app_error_message(error), location);
}

std::string trim_white_space(std::string_view text) {
  auto* data = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(data, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(data, 0, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return std::string(text.substr(start, end - start));
}

void sync_autostart(sqlite::Connection& conn, platform::Autostart& autostart) {
  auto stored = storage::get_setting(conn, "autostart");
  // A missing or unreadable key behaves as "true".
  bool desired = !stored || !*stored || **stored == "true";
  (void)(desired ? autostart.enable() : autostart.disable());
  auto actual = autostart.is_enabled();
  if (actual && *actual != desired) {
    (void)storage::set_setting(conn, "autostart", *actual ? "true" : "false");
  }
}

Result<void> setup_app(app::App& app, const std::vector<std::string>& args,
                       const SetupFacilities& f) {
  auto write_error = [&](std::string_view line) {
    if (f.write_error) f.write_error(line);
  };
  // The tasks of the start: held for the page's first frame when the program asks for that.
  auto after_first_frame = [&](std::function<void()> job) {
    if (f.after_first_frame) {
      f.after_first_frame(std::move(job));
    } else {
      job();
    }
  };

  // Database; without it the program shows why and where, then ends with 1.
  auto open = [&]() -> Result<sqlite::Connection> {
    if (app.data_dir().empty()) return fail_other("データフォルダーを特定できません");
    return f.open_database ? f.open_database() : model::open_database(app.data_dir());
  };
  Result<sqlite::Connection> opened = open();
  if (!opened) {
    std::string location = app.data_dir().empty()
                               ? std::string("(不明)")
                               : (app.data_dir() / storage::kDatabaseFileName).string();
    if (f.dialogs != nullptr) {
      f.dialogs->show_message("Kestrowmark", database_error_message(opened.error(), location),
                              platform::MessageKind::Error);
    }
    if (f.request_exit) f.request_exit(1);
    return {};
  }
  auto db = std::make_shared<app::Db>(std::move(*opened));
  db->on_settings_written([&app] { app.emit(app::kSettingsChangedEvent, nullptr); });

  // Recording flag: a failed read counts as off.
  bool recording = false;
  {
    auto guard = db->lock();
    recording = storage::setting_is_true(guard.conn(), "recording_enabled").value_or(false);
  }

  // Start at login.
  if (f.autostart != nullptr) {
    auto guard = db->lock();
    sync_autostart(guard.conn(), *f.autostart);
  }

  // Managed state.
  app.manage<app::Db>(db);
  auto recording_state = std::make_shared<app::AppState>();
  {
    // No other thread sees it yet; the lock costs nothing and keeps the rule without exception.
    MutexLock lock(recording_state->mutex);
    recording_state->recording = recording;
  }
  app.manage<app::AppState>(recording_state);
  app.manage<app::GenState>(std::make_shared<app::GenState>());
  app.manage<llm::ModelDownloadState>(std::make_shared<llm::ModelDownloadState>());
  auto links = std::make_shared<deeplink::DeepLinks>(std::string(app::kDeepLinkScheme));
  app.manage<deeplink::DeepLinks>(links);
  const deeplink::LinkTargets link_targets = deep_link_targets(app);
  links->listen([link_targets](const std::string& payload) {
    deeplink::on_deep_link_urls(link_targets, payload);
  });

  // The link the program was started with.
  links->set_start_arguments(args);
  if (auto link = links->current()) {
    deeplink::handle_deep_link(link_targets, links->scheme(),
                               std::span<const std::string>(&*link, 1));
  }

  // Updater: the module, then the check at start, which nothing waits for.
  app.manage<updater::UpdateModule>(updater::new_update_module(app::app_config().plugins));
  if (f.start_update_check) after_first_frame(f.start_update_check);

  // The language-model engine; nothing is started until a model request needs it.
  {
    std::filesystem::path models_dir =
        app.data_dir().empty() ? std::filesystem::path() : app.data_dir() / "models" / "llama";
    std::optional<std::filesystem::path> resource_dir;
    if (!app.resource_dir().empty()) resource_dir = app.resource_dir();
    auto engine =
        std::make_shared<llm::LlmEngine>(std::move(models_dir), model::model_catalog(),
                                         llm::locate_engine_binary(resource_dir), f.spawner);
    app.manage<llm::LlmEngine>(engine);
    // Report runs ask the model through it.
    app.manage<reports::ReportModel>(std::make_shared<reports::EngineReportModel>(engine));
  }

  // Settings and the stopwatch hotkey; settings that cannot be read end start-up.
  std::string hotkey;
  {
    auto guard = db->lock();
    auto settings = model::load_settings(guard.conn());
    if (!settings) return fail(settings.error());
    hotkey = settings->stopwatch_hotkey;
  }
  std::string trimmed = trim_white_space(hotkey);
  if (!trimmed.empty() && f.shortcuts != nullptr) {
    auto registered = f.shortcuts->register_shortcut(trimmed, f.on_hotkey);
    if (!registered) {
      write_error(fmt::format("ストップウォッチのホットキー登録に失敗: {}\n",
                              app_error_message(registered.error())));
    }
  }

  // The collector, when recording is on.
  if (recording && f.start_collector) after_first_frame(f.start_collector);

  // Tray: the menu, its toggle item as managed state, then the icon.
  util::Lang lang = model::current_language(db.get());
  if (f.build_tray_menu && f.build_tray_icon) {
    auto toggle = f.build_tray_menu(lang, recording);
    if (!toggle) return fail(toggle.error());
    app.manage<platform::TrayToggleItem>(*toggle);
    auto icon = f.build_tray_icon(lang, recording);
    if (!icon) return fail(icon.error());
    app.manage<platform::TrayIcon>(*icon);

    // A stopwatch still running from before shows in the tooltip at once; a failed read
    // counts as none.
    std::optional<std::string> running_tag;
    {
      auto guard = db->lock();
      if (auto running = storage::find_running_timer(guard.conn()); running && *running) {
        running_tag = (*running)->tag;
      }
    }
    (*icon)->set_tooltip(platform::tray_tooltip(lang, running_tag));
  }

  // What the program's own actions work with, now that the tray is there: resolved once for the
  // tray's handlers, the scheduler's purges and everything else start-up wires.
  auto control = std::make_shared<control::ControlContext>(commands::control_context(app));
  app.manage<control::ControlContext>(control);

  // The sync pass on its interval (it does nothing while sync is off).
  after_first_frame([&app, db, report = f.write_error] {
    if (auto sync_task = sync::start_sync_task(app, db)) {
      app.manage<sync::SyncTask>(*sync_task);
    } else if (report) {
      report(fmt::format("同期タスクを開始できません: {}\n", app_error_message(sync_task.error())));
    }
  });

  // The daily scheduler; its first pass, at once, runs the purges that are due. Without it
  // they run here.
  after_first_frame([&app, control, start = f.start_scheduler] {
    Result<runtime::TaskHandle> scheduler = start ? start() : fail_other("no scheduler");
    if (scheduler) {
      auto gen = app.try_state<app::GenState>();
      MutexLock lock(gen->mutex);
      gen->scheduler = std::move(*scheduler);
    } else {
      run_retention_purges(*control, util::system_clock());
    }
  });
  return {};
}

}  // namespace km::main
