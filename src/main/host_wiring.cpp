#include "main/host_wiring.h"

#include <fmt/format.h>

#include <iostream>
#include <optional>
#include <string_view>

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/app_state.h"
#include "collectors/runner.h"
#include "commands/desktop.h"
#include "commands/settings.h"
#include "commands/timer.h"
#include "commands/update.h"
#include "control/tray_menu.h"
#include "control/window_events.h"
#include "deeplink/deep_links.h"
#include "ipc/command_table.h"
#include "ipc/dispatcher.h"
#include "llm/engine.h"
#include "llm/model_source_file.h"
#include "main/program_end.h"
#include "main/setup.h"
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
#include "updater/configured.h"
#include "updater/feed.h"
#include "updater/install.h"
#include "updater/module.h"
#include "util/lang.h"

namespace km::main {
namespace {

using shell::Host;

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self'; img-src 'self' kestrowmark-asset: data:; "
    "style-src 'self' 'unsafe-inline'";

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

std::string json_text(const commands::CommandResult& result) {
  return result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<shell::TrayMenuEntry> tray_entries(util::Lang lang, bool recording) {
  std::vector<shell::TrayMenuEntry> entries;
  for (auto item :
       {platform::TrayItem::Toggle, platform::TrayItem::Pause15, platform::TrayItem::Pause60,
        platform::TrayItem::PauseToday, platform::TrayItem::Quit}) {
    entries.push_back({std::string(platform::tray_item_id(item)),
                       std::string(platform::tray_item_label(item, lang, recording))});
  }
  return entries;
}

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

int run_program(HostContext context, int argc, char** argv) {
  std::filesystem::path data_dir = app::app_data_dir().value_or(std::filesystem::path());
  const bool automation = has_flag(argc, argv, "--automation");
  context.host.automation = automation;
  context.host.screenshots_dir = data_dir.empty() ? data_dir : data_dir / "screenshots";
  auto host = std::make_shared<Host>(std::move(context.host));
  std::filesystem::path program = shell::current_program();
  // The resource folder of an installation: <prefix>/bin/kestrowmark beside
  // <prefix>/lib/kestrowmark.
  std::filesystem::path resource_dir =
      program.empty() ? program : program.parent_path().parent_path() / "lib" / "kestrowmark";
  auto app = std::make_shared<app::App>(host, data_dir, resource_dir);
  // Every background task of the program; the end of the loop stops and joins them.
  auto tasks = std::make_shared<runtime::TaskGroup>();
  app->manage<runtime::TaskGroup>(tasks);

  // Window tests point the program at their own catalogue and loopback file host.
  if (auto file = option_value(argc, argv, llm::kModelSourceOption)) {
    if (!automation) {
      std::cerr << llm::kModelSourceOption << " は --automation と一緒の場合にだけ使われます\n";
    } else if (auto source = llm::read_model_source_file(std::filesystem::path(*file)); !source) {
      std::cerr << "アプリケーションの初期化に失敗しました: " << app_error_message(source.error())
                << std::endl;
      return 1;
    } else {
      app->manage<llm::ModelSource>(*source);
    }
  }

  // The updater takes part only with a complete feed configuration, and then only over https.
  if (updater::updater_configured(app::app_config().plugins)) {
    auto feed = updater::feed_config(app::app_config().plugins);
    if (auto secure = updater::check_endpoints_secure(feed.endpoints); !secure) {
      std::cerr << "アプリケーションの初期化に失敗しました: " << secure.error().text << std::endl;
      return 1;
    }
  }
  updater::remove_install_leftovers(program);
  // An installed release takes over this process with the same arguments.
  // The model server child is stopped first, so the new program finds its port free.
  app->manage<updater::InstallTarget>(std::make_shared<updater::InstallTarget>(
      updater::running_program_target(std::vector<std::string>(argv + 1, argv + argc), [app] {
        if (auto engine = app->try_state<llm::LlmEngine>()) engine->shutdown();
      })));

  // The desktop facilities, in the order the program registers them: single instance (the host
  // itself), deep links, start at login, dialogs, clipboard, notifications, URL opener, the
  // navigation guard, global shortcuts.
  std::shared_ptr<platform::Autostart> autostart = shell::make_xdg_autostart(program);
  auto dialogs = shell::make_gtk_dialogs([host] { return host->main_window(); });
  auto clipboard = shell::make_gtk_clipboard();
  std::shared_ptr<platform::Notifications> notifications =
      platform::linux_os::make_libnotify_notifications("Kestrowmark");
  auto opener = shell::make_gio_url_opener();
  std::shared_ptr<platform::GlobalShortcut> shortcuts = shell::make_x11_shortcuts();
  // The stopwatch hotkey toggles the timer on the press; a failure is not reported anywhere.
  platform::GlobalShortcut::Handler on_hotkey = [app](std::string_view,
                                                      platform::ShortcutState state) {
    if (state != platform::ShortcutState::Pressed) return;
    if (auto db = app->try_state<app::Db>()) (void)commands::toggle_timer(*db, *app);
  };
  // The facilities the settings commands change at run time.
  if (auto probes = platform::x11::make_linux_probes()) {
    app->manage<platform::Probes>(std::make_shared<platform::Probes>(std::move(*probes)));
  } else {
    std::cerr << "記録用のプローブを用意できません: " << app_error_message(probes.error()) << "\n";
  }
  app->manage<platform::Autostart>(autostart);
  app->manage<platform::SystemResources>(platform::linux_os::make_linux_system_resources());
  app->manage<platform::GlobalShortcut>(shortcuts);
  app->manage<commands::StopwatchHotkeyHandler>(std::make_shared<commands::StopwatchHotkeyHandler>(
      commands::StopwatchHotkeyHandler{on_hotkey}));
  commands::ShellFacilities facilities{dialogs.get(), clipboard.get(), opener.get()};

  app->manage<platform::MainWindow>(shell::host_main_window(host));

  // The tray's quit item and the other exit requests of the back end end the host's loop.
  struct HostExit final : platform::ExitRequest {
    std::weak_ptr<Host> host;
    void request_exit(int code) override {
      if (auto running = host.lock()) running->request_exit(code);
    }
  };
  auto exit = std::make_shared<HostExit>();
  exit->host = host;
  app->manage<platform::ExitRequest>(exit);
  shell::TrayBuilder tray([app](std::string_view id) { control::on_tray_menu_event(app, id); });

  shell::HostHooks hooks;
  hooks.on_second_instance = [app](const std::vector<std::string>& args, const std::string& cwd) {
    deeplink::on_second_instance(*app, args, cwd);
  };
  hooks.on_close_requested = [app] {
    auto window = app->try_state<platform::MainWindow>();
    return window && control::on_main_window_event(*window, control::WindowEvent::CloseRequested);
  };
  hooks.allow_navigation = [](std::string_view uri) { return page::allow_navigation(uri); };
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
  // Asynchronous commands run as tasks of the group, and each answers its call itself; one that
  // cannot start is dropped, which rejects its call.
  auto dispatcher = std::make_shared<ipc::Dispatcher>(
      app, ipc::build_command_table(), [tasks](std::function<void()> task) {
        (void)tasks->spawn([task = std::move(task)](std::stop_token) { task(); });
      });
  // The host only hands over calls of the application's own page in the window "main".
  hooks.invoke = [dispatcher](const std::string& command, std::string args, shell::Reply reply) {
    dispatcher->dispatch({command,
                          ipc::JsonText{std::move(args)},
                          {"main", "kestrowmark://app/index.html"},
                          [reply = std::move(reply)](ipc::Answer answer) {
                            if (answer.ok()) {
                              reply(std::move(answer.body));
                            } else {
                              reply(std::unexpected(std::move(answer.body)));
                            }
                          }});
  };
  hooks.setup = [&, host, app](const std::vector<std::string>& args) -> Result<void> {
    shell::set_window_icon(host->main_window());
    if (auto registered = shell::register_url_scheme(program); !registered) {
      std::cerr << "URL スキームの登録に失敗: " << app_error_message(registered.error()) << "\n";
    }
    SetupFacilities f;
    f.autostart = autostart.get();
    f.shortcuts = shortcuts.get();
    f.dialogs = dialogs.get();
    f.request_exit = [host](int code) { host->request_exit(code); };
    f.on_hotkey = on_hotkey;
    f.build_tray_menu = [&tray](util::Lang lang, bool recording) {
      return tray.build_menu(tray_entries(lang, recording),
                             platform::tray_item_id(platform::TrayItem::Toggle));
    };
    f.build_tray_icon = [&tray](util::Lang lang, bool recording) {
      return tray.build_icon("main", recording, platform::tray_tooltip(lang, std::nullopt));
    };
    f.start_collector = [app] {
      auto handle = collectors::start_collector(app);
      auto recording = app->try_state<app::AppState>();
      if (!handle || !recording) return;
      std::lock_guard lock(recording->mutex);
      recording->collector = std::move(*handle);
    };
    f.start_update_check = [tasks, app] {
      (void)tasks->spawn([app](std::stop_token) { commands::startup_update_check(*app); });
    };
    f.write_error = [](std::string_view line) { std::cerr << line << std::flush; };
    f.spawner = platform::posix::make_process_spawner();
    f.start_scheduler = [app, notifications] { return start_daily_scheduler(app, notifications); };
    return setup_app(*app, args, f);
  };
  host->set_hooks(std::move(hooks));
  int code = host->run(argc, argv);
  // Leaving the loop cancels a report run, stops the model server child for good and stops
  // every task, then joins the tasks before the database closes. The main context is served
  // meanwhile, so a task waiting on the main thread still finishes; a task holding the database
  // lock finishes too, since nothing here takes it.
  begin_program_end(*app);
  tasks->stop();
  shell::serve_main_until([&tasks] { return tasks->join_for(std::chrono::milliseconds(20)); });
  return code;
}

}  // namespace km::main
