#include "main/host_wiring.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <future>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/app_state.h"
#include "app/data_folder_lock.h"
#include "app/database_check.h"
#include "app/db.h"
#include "collectors/runner.h"
#include "commands/control_context.h"
#include "commands/desktop.h"
#include "commands/settings_commands.h"
#include "commands/update.h"
#include "control/tray_menu.h"
#include "control/window_events.h"
#include "deeplink/deep_links.h"
#include "ipc/command_table.h"
#include "ipc/dispatcher.h"
#include "llm/engine.h"
#include "llm/model_source_file.h"
#include "main/after_first_frame.h"
#include "main/off_main_actions.h"
#include "main/program_end.h"
#include "main/setup.h"
#include "main/supervisor.h"
#include "model/database.h"
#include "model/settings.h"
#include "page/embedded_page.h"
#include "page/navigation_guard.h"
#include "platform/linux/child_process.h"
#include "platform/linux/libnotify_notifications.h"
#include "platform/linux/linux_probes.h"
#include "platform/linux/linux_system_resources.h"
#include "platform/probes.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "runtime/task_group.h"
#include "shell/icons.h"
#include "shell/main_thread.h"
#include "shell/platform.h"
#include "storage/clean_end.h"
#include "updater/configured.h"
#include "updater/feed.h"
#include "updater/install.h"
#include "updater/module.h"
#include "util/lang.h"
#include "util/log.h"

namespace km::main {
namespace {

using shell::Host;

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' kestrowmark-asset: data:; "
    "style-src 'self' 'unsafe-inline'";

// Window tests let the page go after this many seconds in the tray (only with --automation).
constexpr std::string_view kReleasePageOption = "--release-page-after=";
// A hidden window keeps its page this long: a quick look away and back costs no reload.
constexpr std::chrono::seconds kReleasePageAfter{30};

// A program started again after a crash waits this long for the data folder's lock: the ended
// program's descriptor closes with it, but a process it was just forking may still hold a copy.
constexpr std::chrono::seconds kRestartLockWait{10};

constexpr std::string_view kStartLogTarget = "start";

// The file's check in idle time waits for this long without a write.
constexpr std::chrono::minutes kQuietBeforeIdleCheck{2};

bool has_flag(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == flag) return true;
  }
  return false;
}

// The text after "<option>" of the first argument starting with it.
std::optional<std::string_view> option_value(int argc, char** argv, std::string_view option) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(option)) return arg.substr(option.size());
  }
  return std::nullopt;
}

// A start's arguments as its links see them: under automation without the window tests' own
// options, so that a test can start the program with a link as a user does.
std::vector<std::string> link_arguments(const std::vector<std::string>& args, bool automation) {
  if (!automation) return args;
  std::vector<std::string> kept;
  for (const auto& arg : args) {
    if (arg == "--automation" || arg.starts_with(kReleasePageOption) ||
        arg.starts_with(llm::kModelSourceOption)) {
      continue;
    }
    kept.push_back(arg);
  }
  return kept;
}

std::string json_text(const commands::CommandResult& result) {
  return result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<shell::TrayMenuEntry> tray_entries(util::Lang lang, bool recording) {
  std::vector<shell::TrayMenuEntry> entries;
  for (auto item : platform::tray_menu_items()) {
    entries.push_back({std::string(platform::tray_item_id(item)),
                       std::string(platform::tray_item_label(item, lang, recording))});
  }
  return entries;
}

// The desktop's key grabs belong to the main thread, but the settings commands that change the
// stopwatch hotkey run on the database queue: their calls are carried over to the main thread
// and waited for there (never with the database lock held, so the main thread is never waiting
// for the caller in turn).
class MainThreadShortcuts final : public platform::GlobalShortcut {
 public:
  // Made on the main thread.
  explicit MainThreadShortcuts(std::shared_ptr<platform::GlobalShortcut> inner)
      : inner_(std::move(inner)), main_thread_(std::this_thread::get_id()) {}

  Result<void> register_shortcut(std::string_view shortcut, Handler handler) override {
    return on_main([&] { return inner_->register_shortcut(shortcut, std::move(handler)); });
  }
  void unregister_all() override {
    (void)on_main([&]() -> Result<void> {
      inner_->unregister_all();
      return {};
    });
  }

 private:
  template <class Work>
  Result<void> on_main(Work&& work) {
    // The thread's identity, not the context's owner: between two turns of the loop the main
    // thread owns no context, and waiting for itself would never end.
    if (std::this_thread::get_id() == main_thread_) return work();
    auto done = std::make_shared<std::promise<Result<void>>>();
    auto answer = done->get_future();
    shell::run_on_main([done, &work] { done->set_value(work()); });
    try {
      return answer.get();
    } catch (const std::future_error&) {
      // The main context let the work go unrun: the program is ending.
      return fail_other("the main loop has ended");
    }
  }

  std::shared_ptr<platform::GlobalShortcut> inner_;
  const std::thread::id main_thread_;
};

}  // namespace

HostContext app_context() {
  HostContext context;
  context.host.app_id = app::kAppIdentifier;
  context.host.title = "Kestrowmark";
  context.host.width = 1100;
  context.host.height = 720;
  context.host.page = "index.html";
  context.host.content_security_policy = std::string(kContentSecurityPolicy);
  context.host.assets = page::embedded_page();
  return context;
}

namespace {

// The file's check in idle time, while it runs: a write the user makes stops it.
struct IdleCheck {
  Mutex mutex;
  std::shared_ptr<storage::FileCheck> running KM_GUARDED_BY(mutex);
  bool ending KM_GUARDED_BY(mutex) = false;
};

// What every step works with: the host, the application handle, the task group of every
// background task (the end of the loop stops and joins them) and the running executable.
struct Program {
  std::shared_ptr<Host> host;
  std::shared_ptr<app::App> app;
  std::shared_ptr<runtime::TaskGroup> tasks;
  // The one line of work that takes the database for the page's commands and the program's own
  // actions, off the main thread.
  std::shared_ptr<ipc::DatabaseQueue> database;
  // The language of the host's notices, read on that line.
  std::shared_ptr<LanguageCache> language;
  std::shared_ptr<IdleCheck> idle_check;
  std::filesystem::path executable;
  bool automation = false;
  // Started again by the supervisor after a fault.
  bool restarted = false;
};

// The desktop facilities, in the order the program registers them: single instance (the host
// itself), deep links, start at login, dialogs, clipboard, notifications, URL opener, the
// navigation guard, global shortcuts. They live until the program ends.
struct Desktop {
  std::shared_ptr<platform::Autostart> autostart;
  std::unique_ptr<platform::Dialogs> dialogs;
  std::unique_ptr<platform::Clipboard> clipboard;
  std::shared_ptr<platform::Notifications> notifications;
  std::unique_ptr<platform::UrlOpener> opener;
  std::shared_ptr<platform::GlobalShortcut> shortcuts;
  platform::GlobalShortcut::Handler on_hotkey;
};

// How long a hidden window keeps its page: the default, or under automation what a window test
// asks for (the driver holds the one page, so there it stays unless a test asks otherwise).
// False when the asked value is not a number of seconds.
bool choose_page_release(HostContext& context, int argc, char** argv) {
  const bool automation = has_flag(argc, argv, "--automation");
  if (!automation) context.host.release_page_after = kReleasePageAfter;
  if (auto value = option_value(argc, argv, kReleasePageOption)) {
    int seconds = -1;
    auto [end, failed] = std::from_chars(value->data(), value->data() + value->size(), seconds);
    if (!automation) {
      std::cerr << kReleasePageOption << " は --automation と一緒の場合にだけ使われます\n";
    } else if (failed != std::errc() || end != value->data() + value->size() || seconds < 0) {
      std::cerr << "アプリケーションの初期化に失敗しました: " << kReleasePageOption
                << " の値が不正です: " << *value << std::endl;
      return false;
    } else {
      context.host.release_page_after = std::chrono::seconds(seconds);
    }
  }
  return true;
}

Program create_host_and_app(HostContext context, int argc, char** argv) {
  std::filesystem::path data_dir = app::app_data_dir().value_or(std::filesystem::path());
  const bool automation = has_flag(argc, argv, "--automation");
  const bool restarted = has_flag(argc, argv, kRestartedOption);
  context.host.automation = automation;
  context.host.start_in_tray = restarted;
  context.host.screenshots_dir = data_dir.empty() ? data_dir : data_dir / "screenshots";
  auto host = std::make_shared<Host>(std::move(context.host));
  std::filesystem::path program = shell::current_program();
  // The resource folder of an installation: <prefix>/bin/kestrowmark beside
  // <prefix>/lib/kestrowmark.
  std::filesystem::path resource_dir =
      program.empty() ? program : program.parent_path().parent_path() / "lib" / "kestrowmark";
  // Every background task of the program; the end of the loop stops and joins them.
  auto tasks = std::make_shared<runtime::TaskGroup>();
  // A task that cannot start is dropped, which gives up the work waiting for it.
  auto database =
      std::make_shared<ipc::DatabaseQueue>([tasks](std::string name, std::function<void()> task) {
        (void)tasks->spawn(std::move(name), [task = std::move(task)](std::stop_token) { task(); });
      });
  auto language = std::make_shared<LanguageCache>(database);
  auto app = std::make_shared<app::App>(std::make_shared<LanguageFollowingEvents>(host, language),
                                        data_dir, resource_dir);
  app->manage<runtime::TaskGroup>(tasks);
  // The page's notice while a write waits for the file's check.
  auto check = std::make_shared<app::DatabaseCheck>();
  app->manage<app::DatabaseCheck>(check);
  auto idle_check = std::make_shared<IdleCheck>();
  database->on_writes_waiting(
      [app = std::weak_ptr<app::App>(app), check, idle_check](bool waiting) {
        if (waiting) {
          MutexLock lock(idle_check->mutex);
          if (idle_check->running) idle_check->running->give_way();
        }
        if (!check->set_writes_waiting(waiting)) return;
        if (auto running = app.lock()) {
          running->emit(app::kDatabaseCheckChangedEvent, app::database_check_json(check->state()));
        }
      });
  return {host, app, tasks, database, language, idle_check, program, automation, restarted};
}

// Window tests point the program at their own catalogue and loopback file host. False when the
// file named cannot be read: the program ends with 1.
bool use_model_source_option(const Program& p, int argc, char** argv) {
  if (auto file = option_value(argc, argv, llm::kModelSourceOption)) {
    if (!p.automation) {
      std::cerr << llm::kModelSourceOption << " は --automation と一緒の場合にだけ使われます\n";
    } else if (auto source = llm::read_model_source_file(std::filesystem::path(*file)); !source) {
      std::cerr << "アプリケーションの初期化に失敗しました: " << app_error_message(source.error())
                << std::endl;
      return false;
    } else {
      p.app->manage<llm::ModelSource>(*source);
    }
  }
  return true;
}

// The updater takes part only with a complete feed configuration, and then only over https.
// False when a configured endpoint is not secure: the program ends with 1.
bool check_update_feed() {
  if (updater::updater_configured(app::app_config().plugins)) {
    auto feed = updater::feed_config(app::app_config().plugins);
    if (auto secure = updater::check_endpoints_secure(feed.endpoints); !secure) {
      std::cerr << "アプリケーションの初期化に失敗しました: " << secure.error().text << std::endl;
      return false;
    }
  }
  return true;
}

void prepare_updater(const Program& p, int argc, char** argv) {
  updater::remove_install_leftovers(p.executable);
  // An installed release takes over this process with the same arguments, under the same
  // supervisor.
  auto target = commands::program_install_target(
      p.app, without_restart_mark(std::vector<std::string>(argv + 1, argv + argc)));
  target.exec = [](const std::filesystem::path& program, const std::vector<std::string>& args) {
    return updater::exec_program_with_environment(program, args, supervised_environment());
  };
  p.app->manage<updater::InstallTarget>(
      std::make_shared<updater::InstallTarget>(std::move(target)));
}

Desktop make_desktop_facilities(const Program& p) {
  Desktop desktop;
  desktop.autostart = shell::make_xdg_autostart(p.executable);
  desktop.dialogs = shell::make_gtk_dialogs([host = p.host] { return host->main_window(); });
  desktop.clipboard = shell::make_gtk_clipboard();
  desktop.notifications = platform::linux_os::make_libnotify_notifications("Kestrowmark");
  desktop.opener = shell::make_gio_url_opener();
  desktop.shortcuts = std::make_shared<MainThreadShortcuts>(shell::make_x11_shortcuts());
  // The stopwatch hotkey toggles the timer on the press, on the database line; a failure is not
  // reported anywhere.
  desktop.on_hotkey = queued_stopwatch_hotkey(p.app, p.database);
  return desktop;
}

// The facilities the settings commands change at run time, the window and the exit request.
void manage_desktop_state(const Program& p, const Desktop& desktop) {
  const auto& app = p.app;
  if (auto probes = platform::x11::make_linux_probes()) {
    app->manage<platform::Probes>(std::make_shared<platform::Probes>(std::move(*probes)));
  } else {
    std::cerr << "記録用のプローブを用意できません: " << app_error_message(probes.error()) << "\n";
  }
  app->manage<platform::Autostart>(desktop.autostart);
  app->manage<platform::SystemResources>(platform::linux_os::make_linux_system_resources());
  app->manage<platform::GlobalShortcut>(desktop.shortcuts);
  app->manage<commands::StopwatchHotkeyHandler>(std::make_shared<commands::StopwatchHotkeyHandler>(
      commands::StopwatchHotkeyHandler{desktop.on_hotkey}));

  app->manage<platform::MainWindow>(shell::host_main_window(p.host));

  // The tray's quit item and the other exit requests of the back end end the host's loop.
  struct HostExit final : platform::ExitRequest {
    std::weak_ptr<Host> host;
    void request_exit(int code) override {
      if (auto running = host.lock()) running->request_exit(code);
    }
  };
  auto exit = std::make_shared<HostExit>();
  exit->host = p.host;
  app->manage<platform::ExitRequest>(exit);
}

void add_window_hooks(shell::HostHooks& hooks, const Program& p) {
  hooks.on_second_instance = [app = p.app](const std::vector<std::string>& args,
                                           const std::string& cwd) {
    deeplink::on_second_instance(deep_link_targets(*app), args, cwd);
  };
  hooks.on_close_requested = [app = p.app] {
    auto window = app->try_state<platform::MainWindow>();
    return window && control::on_main_window_event(*window, control::WindowEvent::CloseRequested);
  };
  hooks.allow_navigation = [](std::string_view uri) { return page::allow_navigation(uri); };
  hooks.language = [language = p.language] { return language->current(); };
}

void add_shell_command_hook(shell::HostHooks& hooks, const commands::ShellFacilities& facilities) {
  hooks.shell_command = [&facilities](const std::string& name, const nlohmann::json& args,
                                      shell::Reply& reply) {
    auto result = commands::run_shell_command(name, args, facilities);
    if (!result) return false;
    if (*result) {
      reply(json_text(*result));
    } else {
      reply(std::unexpected(result->error()));
    }
    return true;
  };
}

void add_command_hook(shell::HostHooks& hooks, const Program& p) {
  // Asynchronous commands run as tasks of the group, and each answers its call itself; one that
  // cannot start is dropped, which rejects its call. Database commands share the program's line.
  auto dispatcher = std::make_shared<ipc::Dispatcher>(
      p.app, ipc::build_command_table(),
      [tasks = p.tasks](std::string name, std::function<void()> task) {
        (void)tasks->spawn(std::move(name), [task = std::move(task)](std::stop_token) { task(); });
      },
      p.database);
  // The dispatcher refuses calls of any page but the application's own.
  hooks.invoke = shell::invoke_through(std::move(dispatcher));
}

// What the start does beside the window: the database opens on a thread of its own while the
// toolkit starts and the page begins to load, and the tasks of the start wait for the page's
// first frame.
struct StartOrder {
  std::future<Result<sqlite::Connection>> database;
  AfterFirstFrame after_first_frame;
  // The start's work that writes, held until the file's check has passed (main thread).
  AfterFirstFrame after_database_check;

  // The file's check, from its handover to the program's end: a refused file keeps the check's
  // read, which keeps every write out of it.
  Mutex check_mutex;
  std::shared_ptr<storage::FileCheck> check KM_GUARDED_BY(check_mutex);

  // Main thread: the refusal of a file the start went on with, told once the setup sequence
  // has run (a refusal it met on the open it tells itself).
  std::optional<AppError> refusal;
  bool setup_done = false;
  bool refusal_told = false;
  // Main thread: the start's check has passed, its verdict waits for the end of the setup.
  std::shared_ptr<storage::FileCheck> passed;

  // Why the file is checked at the start or not, decided before the open from what the last
  // clean end recorded.
  storage::CheckPlan plan;
  // The last check known to have passed, in Unix seconds; recorded at a clean end.
  std::atomic<int64_t> checked_at{0};
  // The file is known sound: no check was needed at the start, or the start's check passed and
  // what the open left for after it was done. Only then does a clean end record the file.
  std::atomic<bool> file_sound{false};
};

int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void tell_check_state(const Program& p) {
  auto check = p.app->try_state<app::DatabaseCheck>();
  if (!check) return;
  p.app->emit(app::kDatabaseCheckChangedEvent, app::database_check_json(check->state()));
}

void set_checking(const Program& p, bool checking) {
  auto check = p.app->try_state<app::DatabaseCheck>();
  if (check && check->set_checking(checking)) tell_check_state(p);
}

// A damaged file found after the start went on with it: the same dialog as a refusal at the
// open, then the program ends with 1.
void tell_refusal(const Program& p, const Desktop& desktop, StartOrder& order) {
  if (!order.refusal || !order.setup_done || order.refusal_told) return;
  if (!p.app->try_state<app::Db>()) return;
  order.refusal_told = true;
  if (desktop.dialogs) {
    desktop.dialogs->show_message("Kestrowmark",
                                  database_error_message(*order.refusal, database_location(*p.app)),
                                  platform::MessageKind::Error);
  }
  p.host->request_exit(1);
}

// The start's check has passed (main thread), and the setup sequence has registered the
// database: what the open left for after the verdict runs first on the database line, then the
// writes held meanwhile, then the start's own writers.
void apply_passed_check(const Program& p, const Desktop& desktop, StartOrder& order) {
  if (!order.passed || !order.setup_done) return;
  auto check = std::exchange(order.passed, nullptr);
  auto db = p.app->try_state<app::Db>();
  if (!db) return;
  order.checked_at = now_secs();
  auto writes_open = [&p, &desktop, &order](std::optional<AppError> failure) {
    if (failure) {
      order.refusal = std::move(failure);
      tell_refusal(p, desktop, order);
      return;
    }
    order.file_sound = true;
    order.after_database_check.release();
    set_checking(p, false);
  };
  if (!check->preparation_deferred()) {
    p.database->release_writes();
    writes_open(std::nullopt);
    return;
  }
  p.database->release_writes([db, writes_open] {
    Result<void> prepared;
    {
      auto guard = db->lock();
      prepared = model::prepare_database(guard.conn());
    }
    // A file that cannot be brought up to date takes no write of the ones held after it.
    if (!prepared) db->lock_waits().stop();
    std::optional<AppError> failure;
    if (!prepared) failure = prepared.error();
    shell::run_on_main([writes_open, failure = std::move(failure)] { writes_open(failure); });
  });
}

// The check that nothing at the start called for (the file is as the last clean end left it)
// runs when it is due: once the start is done and no write was sent for a while. It holds the
// writes back as the start's check does, but gives way to the first one, and is tried again at
// the next quiet time; a damaged file is told as at the start.
void start_idle_check(const Program& p, const Desktop& desktop, StartOrder& order) {
  auto db = p.app->try_state<app::Db>();
  if (!db) return;
  log::info(kStartLogTarget, "the database file's check waits for a quiet moment");
  (void)p.tasks->spawn("idle database check", [&p, &desktop, &order, db](std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
      while (!stop.stop_requested() &&
             Clock::now() - p.database->last_write_posted() < kQuietBeforeIdleCheck) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      if (stop.stop_requested()) return;
      // Begun on the line, after the write under way; the later ones wait from here.
      p.database->hold_writes();
      auto begun = std::make_shared<std::promise<Result<std::shared_ptr<storage::FileCheck>>>>();
      auto beginning = begun->get_future();
      p.database->post(
          [db, begun] {
            auto guard = db->lock();
            begun->set_value(storage::FileCheck::begin(guard.conn()));
          },
          ipc::Access::Read);
      Result<std::shared_ptr<storage::FileCheck>> check = fail_other("the line has ended");
      try {
        check = beginning.get();
      } catch (const std::future_error&) {
        return;  // the program ends
      }
      if (!check) {
        // Another program holds the file: not this time.
        p.database->release_writes();
        return;
      }
      {
        MutexLock lock(p.idle_check->mutex);
        if (p.idle_check->ending) (*check)->interrupt();
        p.idle_check->running = *check;
      }
      if (p.database->writes_waiting()) (*check)->give_way();
      shell::run_on_main([&p] { set_checking(p, true); });
      auto verdict = (*check)->run();
      {
        MutexLock lock(p.idle_check->mutex);
        p.idle_check->running = nullptr;
      }
      if (stop.stop_requested()) return;
      if (verdict || (*check)->gave_way()) {
        if (verdict) order.checked_at = now_secs();
        log::info(kStartLogTarget, verdict ? "the database file's check passed"
                                           : "the database file's check gave way to a write");
        p.database->release_writes();
        shell::run_on_main([&p] { set_checking(p, false); });
        if (verdict) return;
        continue;
      }
      shell::run_on_main([&p, &desktop, &order, error = verdict.error()] {
        order.refusal = error;
        tell_refusal(p, desktop, order);
      });
      return;
    }
  });
}

// Runs the file's check on a task beside the start; its verdict reaches the main thread, which
// lets the held work go or tells the refusal. Meanwhile the database line holds the writes back.
model::CheckHandover check_beside_start(const Program& p, const Desktop& desktop,
                                        StartOrder& order) {
  return [&p, &desktop, &order](std::shared_ptr<storage::FileCheck> check) {
    {
      MutexLock lock(order.check_mutex);
      // A new try after the file was in use brings a new check: the one before belonged to a
      // connection that is gone, so it stops (the program's end interrupts the stored one only).
      if (order.check) order.check->interrupt();
      order.check = check;
    }
    p.database->hold_writes();
    shell::run_on_main([&p] { set_checking(p, true); });
    auto spawned =
        p.tasks->spawn("database check", [&p, &desktop, &order, check](std::stop_token stop) {
          auto checked = check->run();
          if (stop.stop_requested()) return;
          shell::run_on_main([&p, &desktop, &order, check, checked = std::move(checked)] {
            {
              // A superseded check's verdict speaks for no connection in use.
              MutexLock lock(order.check_mutex);
              if (order.check != check) return;
            }
            if (checked) {
              order.passed = check;
              apply_passed_check(p, desktop, order);
            } else {
              order.refusal = checked.error();
              tell_refusal(p, desktop, order);
            }
          });
        });
    // The program is ending: a check that will not run lets nothing be written.
    if (!spawned) check->interrupt();
  };
}

void add_start_order_hooks(shell::HostHooks& hooks, const Program& p, const Desktop& desktop,
                           StartOrder& order, std::optional<app::DataFolderLock>& lock) {
  // Only the first instance opens the database: a later start hands its arguments over and ends.
  // Without a session bus every start is a first instance: the data folder's lock keeps a second
  // one from the database.
  hooks.first_instance = [&p, &desktop, &order, &lock, restarted = p.restarted,
                          app = p.app]() -> Result<void> {
    if (app->data_dir().empty()) return {};
    auto taken = app::lock_data_folder(app->data_dir(),
                                       restarted ? kRestartLockWait : std::chrono::milliseconds(0));
    if (!taken) {
      // A folder that cannot be written: opening the database says so.
      std::cerr << app_error_message(taken.error()) << "\n";
    } else if (!*taken) {
      return fail_other(app::already_running_message(app->data_dir()));
    } else {
      lock = std::move(*taken);
    }
    // Taken before the open: a start that ends without a clean end of its own leaves no record.
    const auto& dir = app->data_dir();
    order.plan = storage::plan_file_check(storage::database_file_state(dir),
                                          storage::take_clean_end(dir), now_secs());
    order.checked_at = order.plan.checked_at;
    // A check at the start follows an end that was not clean or a change from outside: worth a
    // line in the session's journal.
    log::write(order.plan.at_start() ? log::Level::Warn : log::Level::Info, kStartLogTarget,
               fmt::format("{} the database file: {}",
                           order.plan.at_start() ? "checking" : "not checking at the start",
                           storage::check_reason_text(order.plan.reason)));
    order.database = std::async(
        std::launch::async,
        [dir, check = check_beside_start(p, desktop, order),
         at = order.plan.at_start() ? model::FileCheckAtOpen::Run : model::FileCheckAtOpen::Skip] {
          return model::open_database(dir, check, at);
        });
    return {};
  };
  hooks.first_frame = [&order] { order.after_first_frame.release(); };
}

// The setup sequence, once the window exists, with the facilities it registers and starts.
void add_setup_hook(shell::HostHooks& hooks, const Program& p, const Desktop& desktop,
                    shell::TrayBuilder& tray, StartOrder& order) {
  hooks.setup = [&p, &desktop, &tray,
                 &order](const std::vector<std::string>& args) -> Result<void> {
    const auto& host = p.host;
    const auto& app = p.app;
    const auto& tasks = p.tasks;
    shell::set_window_icon(host->main_window());
    if (auto registered = shell::register_url_scheme(p.executable); !registered) {
      std::cerr << "URL スキームの登録に失敗: " << app_error_message(registered.error()) << "\n";
    }
    SetupFacilities f;
    f.autostart = desktop.autostart.get();
    f.shortcuts = desktop.shortcuts.get();
    f.dialogs = desktop.dialogs.get();
    f.request_exit = [host](int code) { host->request_exit(code); };
    f.on_hotkey = desktop.on_hotkey;
    f.build_tray_menu = [&tray](util::Lang lang, bool recording) {
      return tray.build_menu(tray_entries(lang, recording),
                             platform::tray_item_id(platform::TrayItem::Toggle));
    };
    f.build_tray_icon = [&tray](util::Lang lang, bool recording) {
      return tray.build_icon("main", recording, platform::tray_tooltip(lang, std::nullopt),
                             platform::tray_state_text(recording, lang));
    };
    f.start_collector = [app] {
      const control::ControlContext control = commands::control_context(*app);
      if (!control.recording) return;
      MutexLock lock(control.recording->mutex);
      // Recording switched since the start read it has started or stopped the collector itself.
      if (!control.recording->recording || control.recording->collector) return;
      if (auto handle = collectors::start_collector(control::collector_deps(control))) {
        control.recording->collector = std::move(*handle);
      }
    };
    f.start_update_check = [tasks, app] {
      (void)tasks->spawn("update check", [app](std::stop_token stop) {
        commands::startup_update_check(*app, std::move(stop));
      });
    };
    f.write_error = [](std::string_view line) { std::cerr << line << std::flush; };
    f.spawner = platform::posix::make_process_spawner();
    f.start_scheduler = [app, notifications = desktop.notifications] {
      return start_daily_scheduler(app, notifications);
    };
    if (order.database.valid()) {
      f.open_database = [&p, &desktop, &order] {
        auto opened = order.database.get();
        bool checking = false;
        {
          MutexLock lock(order.check_mutex);
          checking = order.check != nullptr;
        }
        // No check began (none was needed, or the file was new): the start's writes go on.
        if (opened && !checking) {
          order.file_sound = true;
          order.after_database_check.release();
          if (order.plan.reason == storage::CheckReason::Due) {
            order.after_first_frame.defer(
                [&p, &desktop, &order] { start_idle_check(p, desktop, order); });
          }
        }
        return opened;
      };
    }
    f.run_check = check_beside_start(p, desktop, order);
    f.after_first_frame = [&order](std::function<void()> job) {
      order.after_first_frame.defer(std::move(job));
    };
    f.after_database_check = [&order](std::function<void()> job) {
      order.after_database_check.defer(std::move(job));
    };
    auto done = setup_app(*app, link_arguments(args, p.automation), f);
    if (auto db = app->try_state<app::Db>()) p.language->follow(std::move(db));
    order.setup_done = true;
    tell_refusal(p, desktop, order);
    apply_passed_check(p, desktop, order);
    return done;
  };
}

// Every task has ended, so nothing writes into the file any more: the next start finds it as it
// is now and need not check it. Not for a file that was not known sound (a check that did not
// pass, a refusal): the next start checks it.
void record_clean_end(const Program& p, const StartOrder& order) {
  const auto& dir = p.app->data_dir();
  if (dir.empty() || !order.file_sound || order.refusal || !p.app->try_state<app::Db>()) return;
  auto file = storage::database_file_state(dir);
  if (!file) return;
  if (auto recorded = storage::record_clean_end(dir, {*file, order.checked_at}); !recorded) {
    log::warn(kStartLogTarget, fmt::format("the clean end is not recorded: {}",
                                           app_error_message(recorded.error())));
  }
}

// Leaving the loop drops the start's tasks that still wait for the first frame or the file's
// check, cancels a report run, stops the model server child for good, ends every wait for
// another program's hold on the database, stops every task and the file's check, then joins the
// tasks before the database closes. The main context is served meanwhile,
// so a task waiting on the main thread still finishes; a task holding the database lock
// finishes too, since nothing here takes it.
void end_program(const Program& p, StartOrder& order) {
  order.after_first_frame.cancel();
  order.after_database_check.cancel();
  begin_program_end(*p.app);
  p.tasks->stop();
  {
    MutexLock lock(order.check_mutex);
    if (order.check) order.check->interrupt();
  }
  {
    MutexLock lock(p.idle_check->mutex);
    p.idle_check->ending = true;
    if (p.idle_check->running) p.idle_check->running->interrupt();
  }
  shell::serve_main_until(
      [&tasks = p.tasks] { return tasks->join_for(std::chrono::milliseconds(20)); });
  record_clean_end(p, order);
}

}  // namespace

int run_program(HostContext context, int argc, char** argv) {
  // Held from the first instance's claim until the program ends, after everything else.
  std::optional<app::DataFolderLock> data_folder_lock;
  if (!choose_page_release(context, argc, argv)) return 1;
  const Program p = create_host_and_app(std::move(context), argc, argv);
  if (!use_model_source_option(p, argc, argv)) return 1;
  if (!check_update_feed()) return 1;
  prepare_updater(p, argc, argv);
  Desktop desktop = make_desktop_facilities(p);
  manage_desktop_state(p, desktop);
  commands::ShellFacilities facilities{desktop.dialogs.get(), desktop.clipboard.get(),
                                       desktop.opener.get()};
  // The items that take the database run on its line, off the main thread.
  shell::TrayBuilder tray([app = p.app, post = post_to(p.database)](std::string_view id) {
    control::on_tray_menu_event(control_of(*app), id, util::system_clock(), post);
  });

  StartOrder order;
  shell::HostHooks hooks;
  add_window_hooks(hooks, p);
  add_shell_command_hook(hooks, facilities);
  add_command_hook(hooks, p);
  add_start_order_hooks(hooks, p, desktop, order, data_folder_lock);
  add_setup_hook(hooks, p, desktop, tray, order);
  p.host->set_hooks(std::move(hooks));
  const int code = p.host->run(argc, argv);
  end_program(p, order);
  return code;
}

}  // namespace km::main
