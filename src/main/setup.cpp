#include "main/setup.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "app/app_config.h"
#include "app/app_state.h"
#include "app/db.h"
#include "app/gen_state.h"
#include "commands/control_context.h"
#include "commands/report_run.h"
#include "control/log_retention.h"
#include "control/screenshot_retention.h"
#include "control/timer_events.h"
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

std::string database_location(const app::App& app) {
  return app.data_dir().empty() ? std::string("(不明)")
                                : (app.data_dir() / storage::kDatabaseFileName).string();
}

std::string database_in_use_message(std::string_view location) {
  return fmt::format(
      "Kestrowmark を起動できません。\n\nデータベースを別のプログラムが使用中です。\n\n"
      "データの場所:\n{}\n\nそのプログラムを終了してから「再試行」を押してください。"
      "ファイルはそのまま残っています。",
      location);
}

std::string setting_error_message(sqlite::Connection& conn, const AppError& error,
                                  std::string_view location) {
  std::string name = undecodable_setting(conn).value_or("?");
  return fmt::format(
      "Kestrowmark の起動に失敗しました。\n\n保存されている設定「{}」の値を読み取れません。\n\n"
      "原因: {}\n\nデータの場所:\n{}",
      name, app_error_message(error), location);
}

std::optional<std::string> undecodable_setting(sqlite::Connection& conn) {
  auto stored = storage::all_settings(conn);
  if (!stored) return std::nullopt;
  // Each value on its own through the same strict reading the start uses: the first that fails
  // is the one to name. Sorted, so that two bad values name the same one every time.
  std::vector<std::string> keys;
  for (const auto& [key, value] : *stored) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  for (const auto& key : keys) {
    model::StoredSettings one{{key, stored->at(key)}};
    if (!model::decode_settings(one, model::SettingsDecoding::Strict)) return key;
  }
  return std::nullopt;
}

Result<StartSettings> read_start_settings(sqlite::Connection& conn) {
  auto recording = storage::setting_is_true(conn, "recording_enabled");
  if (!recording) return fail(std::move(recording.error()));
  auto settings = model::load_settings(conn);
  if (!settings) return fail(std::move(settings.error()));
  return StartSettings{*recording, settings->stopwatch_hotkey};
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
  // A read that fails (another program holds the file) says nothing of the user's wish: the
  // login entry stays as it is rather than being written against a stored "false".
  if (!stored) return;
  // A missing key behaves as "true".
  bool desired = !*stored || **stored == "true";
  (void)(desired ? autostart.enable() : autostart.disable());
  auto actual = autostart.is_enabled();
  if (actual && *actual != desired) {
    (void)storage::set_setting(conn, "autostart", *actual ? "true" : "false");
  }
}

namespace {

// Hands the job to the holder, or runs it at once without one.
void hold_or_run(const std::function<void(std::function<void()>)>& hold,
                 std::function<void()> job) {
  if (hold) {
    hold(std::move(job));
  } else {
    job();
  }
}

// The database and what the start reads of it. While another program holds the file the user
// may try again; otherwise a failure shows why and where, and the start ends (none).
std::optional<std::pair<sqlite::Connection, StartSettings>> open_for_start(
    const app::App& app, const SetupFacilities& f) {
  std::optional<sqlite::Connection> conn;
  const std::string location = database_location(app);
  for (bool first_try = true;; first_try = false) {
    std::optional<AppError> failure;
    bool reading = false;
    if (!conn) {
      Result<sqlite::Connection> opened = [&]() -> Result<sqlite::Connection> {
        if (app.data_dir().empty()) return fail_other("データフォルダーを特定できません");
        // The connection opened beside the toolkit is the first try's only.
        if (first_try && f.open_database) return f.open_database();
        return model::open_database(app.data_dir(), f.run_check);
      }();
      if (opened) {
        conn = std::move(*opened);
      } else {
        failure = std::move(opened.error());
      }
    }
    if (conn) {
      reading = true;
      auto read = read_start_settings(*conn);
      if (read) return std::make_pair(std::move(*conn), std::move(*read));
      failure = std::move(read.error());
    }
    if (f.dialogs == nullptr) return std::nullopt;
    if (model::database_in_use(*failure)) {
      if (f.dialogs->ask("Kestrowmark", database_in_use_message(location),
                         platform::MessageKind::Warning, platform::QuestionButtons::OkCancel,
                         "再試行", "終了")) {
        continue;
      }
      return std::nullopt;
    }
    // A value the start cannot read is no damaged file: it names the setting instead.
    std::string text = reading && failure->kind != ErrorKind::Db
                           ? setting_error_message(*conn, *failure, location)
                           : database_error_message(*failure, location);
    f.dialogs->show_message("Kestrowmark", text, platform::MessageKind::Error);
    return std::nullopt;
  }
}

}  // namespace

Result<void> setup_app(app::App& app, const std::vector<std::string>& args,
                       const SetupFacilities& f) {
  auto write_error = [&](std::string_view line) {
    if (f.write_error) f.write_error(line);
  };
  // The tasks of the start: held for the page's first frame when the program asks for that.
  auto after_first_frame = [&](std::function<void()> job) {
    hold_or_run(f.after_first_frame, std::move(job));
  };

  auto opened = open_for_start(app, f);
  if (!opened) {
    if (f.request_exit) f.request_exit(1);
    return {};
  }
  auto& [conn, start] = *opened;
  auto db = std::make_shared<app::Db>(std::move(conn));
  db->on_settings_written([&app] { app.emit(app::kSettingsChangedEvent, nullptr); });
  const bool recording = start.recording;

  // Start-up work that writes: once the page has painted and the file's check has passed.
  auto after_database_check = [&](std::function<void()> job) {
    hold_or_run(f.after_database_check, std::move(job));
  };
  auto after_frame_and_check = [&](std::function<void()> job) {
    after_first_frame([hold = f.after_database_check, job = std::move(job)]() mutable {
      hold_or_run(hold, std::move(job));
    });
  };

  // Start at login.
  if (f.autostart != nullptr) {
    after_database_check([db, autostart = f.autostart] {
      auto guard = db->lock();
      sync_autostart(guard.conn(), *autostart);
    });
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

  // The stopwatch hotkey, as the start read it.
  const std::string& hotkey = start.hotkey;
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
    auto menu = f.build_tray_menu(lang, recording);
    if (!menu) return fail(menu.error());
    app.manage<platform::TrayToggleItem>(menu->toggle);
    // The other labels follow a change of the language too.
    app.manage<platform::TrayMenu>(menu->menu);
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
  after_frame_and_check([&app, db, control, report = f.write_error] {
    // The tray's tooltip says when the passes stop publishing this computer's records.
    auto tooltip = [control, memory = std::make_shared<control::TooltipMemory>()] {
      control::refresh_tray_tooltip(*control, *memory);
    };
    if (auto sync_task = sync::start_sync_task({&app, db, control->recording, tooltip})) {
      app.manage<sync::SyncTask>(*sync_task);
    } else if (report) {
      report(fmt::format("同期タスクを開始できません: {}\n", app_error_message(sync_task.error())));
    }
  });

  // The daily scheduler; its first pass, at once, runs the purges that are due. Without it
  // they run here.
  after_frame_and_check([&app, control, start = f.start_scheduler] {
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
