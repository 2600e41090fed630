#include "shell/host.h"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "page/navigation_guard.h"
#include "shell/guarded.h"
#include "shell/main_thread.h"
#include "shell/page_notice.h"

namespace km::shell {
namespace {

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  // JSON texts are valid script literals; ASCII-only output keeps U+2028 and friends escaped.
  nlohmann::json name = std::string(event);
  return fmt::format("window.__kmDispatch && window.__kmDispatch({}, {});",
                     name.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace),
                     payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
}

}  // namespace

// Every callback runs its body in guarded(): see shell/guarded.h for why nothing may leave one.
struct Host::Callbacks {
  static void on_registered(GApplication* app, GParamSpec*, gpointer data) {
    guarded("the application's registration", [&] {
      auto* self = static_cast<Host*>(data);
      if (!g_application_get_is_registered(app) || g_application_get_is_remote(app)) return;
      if (auto first_instance = std::exchange(self->hooks_.first_instance, nullptr)) {
        if (auto claimed = first_instance(); !claimed) self->refused_ = claimed.error();
      }
    });
  }

  // SIGTERM (the session's end, a service manager) or SIGINT ends the program as its Quit item
  // does, with the signal's usual exit code: the end joins what writes, and is a clean end. The
  // handler goes with the first signal, so that a second one ends the process at once.
  template <int Signal>
  static gboolean on_end_signal(gpointer data) {
    guarded("an end signal", [&] { static_cast<Host*>(data)->request_exit(128 + Signal); });
    return G_SOURCE_REMOVE;
  }

  static gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    // Closing only hides: the program goes on in the tray, also when the hook failed.
    return guarded(
        "closing the window",
        [&]() -> gboolean {
          auto* self = static_cast<Host*>(data);
          if (self->hooks_.on_close_requested) {
            return self->hooks_.on_close_requested() ? TRUE : FALSE;
          }
          gtk_widget_hide(widget);
          return TRUE;
        },
        [&](std::string_view) -> gboolean {
          gtk_widget_hide(widget);
          return TRUE;
        });
  }

  static void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    guarded("the window's focus", [&] {
      auto* self = static_cast<Host*>(data);
      self->emit(kFocusEvent, static_cast<bool>(gtk_window_is_active(self->window_)));
    });
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<Host*>(data);
    self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Host*>(data)->view_;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    guarded("starting automation", [&] {
      WebKitApplicationInfo* info = webkit_application_info_new();
      webkit_application_info_set_name(info, "Kestrowmark");
      const app::SemanticVersion& version = app::app_config().package_version;
      webkit_application_info_set_version(info, version.major, version.minor, version.patch);
      webkit_automation_session_set_application_info(session, info);
      webkit_application_info_unref(info);
      g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
    });
  }

  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* self = static_cast<Host*>(data);
    // A start that failed in its own setup ends as a setup error does.
    bool starting = false;
    guarded(
        "a start of the program",
        [&] {
          int argc = 0;
          gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
          std::vector<std::string> args(argv, argv + argc);
          g_strfreev(argv);
          if (g_application_command_line_get_is_remote(command_line)) {
            const gchar* cwd = g_application_command_line_get_cwd(command_line);
            if (self->hooks_.on_second_instance) {
              self->hooks_.on_second_instance(args, cwd ? cwd : "");
            }
            return;
          }
          if (self->started_) return;
          self->started_ = true;
          starting = true;
          g_application_hold(G_APPLICATION(self->app_));
          self->create_window();
          if (self->hooks_.setup) {
            auto result = self->hooks_.setup(args);
            if (!result) {
              std::cerr << "アプリケーションの初期化に失敗しました: "
                        << app_error_to_ipc(result.error()) << std::endl;
              self->request_exit(1);
            }
          }
        },
        [&](std::string_view) {
          if (starting) self->request_exit(1);
        });
    return 0;
  }
};

Host::Host(HostConfig config)
    : config_(std::move(config)),
      server_({config_.assets, config_.content_security_policy, config_.screenshots_dir}),
      navigation_([this](std::string_view uri) {
        return !hooks_.allow_navigation || hooks_.allow_navigation(uri);
      }),
      bridge_(BridgeRoutes{
          .page_address =
              [this] {
                const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
                return std::string(uri != nullptr ? uri : "");
              },
          .emit = [this](std::string_view event,
                         const nlohmann::json& payload) { emit(event, payload); },
          .window = [this] { return window_facts(); },
          .shell_command =
              [this](const std::string& command, const nlohmann::json& args, Reply& reply) {
                return hooks_.shell_command && hooks_.shell_command(command, args, reply);
              },
          .invoke =
              [this](const std::string& command, std::string args, page::CallOrigin origin,
                     Reply reply) {
                if (!hooks_.invoke) {
                  reply(std::unexpected(fmt::format("Command {} not found", command)));
                  return;
                }
                hooks_.invoke(command, std::move(args), std::move(origin), std::move(reply));
              },
      }),
      page_view_([this] { return hooks_.language ? hooks_.language() : util::Lang::Ja; }),
      lifecycle_(PageLifecycleConfig{.release_after = config_.release_page_after}, page_view_,
                 timers_, [this] {
                   if (hooks_.first_frame) hooks_.first_frame();
                 }) {}

Host::~Host() {
  if (app_ != nullptr) g_object_unref(app_);
}

void Host::create_window() {
  WebKitWebContext* context = webkit_web_context_new();
  server_.register_schemes(context);
  if (config_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(Callbacks::on_automation_started),
                     this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  bridge_.attach(content);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", config_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is flat boxes and two charts, which need no layers: composited, the web process
  // holds about 110 MB more and paints its first frame later.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  navigation_.attach(view_);

  GtkWidget* window = gtk_application_window_new(app_);
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.width, config_.height);
  gtk_window_set_role(window_, "main");
  // The host's notices lie over the view, which stays mapped beneath them so that a page loaded
  // again renders (and marks its first paint) while the loading line shows.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  notice_ = std::make_unique<PageNotice>([this] { lifecycle_.retry(); });
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice_->widget());
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(window, "delete-event", G_CALLBACK(Callbacks::on_delete), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(Callbacks::on_active_changed), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(Callbacks::on_window_state), this);
  page_view_.bind(view_, window_, notice_.get());
  page_view_.connect(lifecycle_, content);
  g_object_unref(content);

  std::string url = fmt::format("{}/{}", page_origin(), config_.page);
  webkit_web_view_load_uri(view_, url.c_str());
  lifecycle_.start();
  if (config_.start_in_tray) {
    // Hidden from the start: the page goes after the release as if the window had been closed.
    gtk_widget_show_all(overlay);
    lifecycle_.window_hidden();
  } else {
    gtk_widget_show_all(window);
  }
}

int Host::run(int argc, char** argv) {
  app_ = gtk_application_new(config_.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(Callbacks::on_command_line), this);
  g_signal_connect(app_, "notify::is-registered", G_CALLBACK(Callbacks::on_registered), this);
  // Claims the application's name on the session bus; a later start finds it and hands over.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    std::cerr << "アプリケーションの初期化に失敗しました: "
              << (error != nullptr ? error->message : "unknown error") << std::endl;
    g_clear_error(&error);
    return 1;
  }
  if (refused_) {
    std::cerr << app_error_message(*refused_) << std::endl;
    return 1;
  }
  // An end signal the start was given ignored stays ignored.
  const auto watch = [this](int signal, GSourceFunc handler) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    g_unix_signal_add(signal, handler, this);
  };
  watch(SIGTERM, Callbacks::on_end_signal<SIGTERM>);
  watch(SIGINT, Callbacks::on_end_signal<SIGINT>);
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  return exit_requested_ ? exit_code_ : status;
}

void Host::emit(std::string_view event, const nlohmann::json& payload) {
  std::string script = event_script(event, payload);
  run_on_main([this, script = std::move(script)] { lifecycle_.send(script); });
}

void Host::request_exit(int code) {
  run_on_main([this, code] {
    if (exit_requested_) return;
    exit_requested_ = true;
    exit_code_ = code;
    lifecycle_.exit_requested();
    if (hooks_.on_exit_requested) hooks_.on_exit_requested();
    if (app_ != nullptr) g_application_quit(G_APPLICATION(app_));
  });
}

namespace {

class HostMainWindow final : public platform::MainWindow {
 public:
  explicit HostMainWindow(std::weak_ptr<const Host> host) : host_(std::move(host)) {}

  bool unminimize() override { return with_window(gtk_window_deiconify); }
  bool show() override {
    return with_window([](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
  }
  bool set_focus() override { return with_window(gtk_window_present); }
  bool hide() override {
    return with_window([](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
  }

 private:
  template <class Action>
  bool with_window(Action action) {
    auto host = host_.lock();
    GtkWindow* window = host ? host->main_window() : nullptr;
    if (window == nullptr) return false;
    action(window);
    return true;
  }

  std::weak_ptr<const Host> host_;
};

}  // namespace

std::shared_ptr<platform::MainWindow> host_main_window(std::weak_ptr<const Host> host) {
  return std::make_shared<HostMainWindow>(std::move(host));
}

bool Host::main_window_visible() const {
  return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
}

bool Host::main_window_minimized() const { return minimized_; }

bool Host::main_window_focused() const {
  return window_ != nullptr && gtk_window_is_active(window_);
}

WindowFacts Host::window_facts() const {
  const gchar* title = window_ ? gtk_window_get_title(window_) : nullptr;
  return {
      .visible = main_window_visible(),
      .minimized = main_window_minimized(),
      .focused = main_window_focused(),
      .maximized = window_ != nullptr && gtk_window_is_maximized(window_),
      .resizable = window_ != nullptr && gtk_window_get_resizable(window_),
      .decorated = window_ != nullptr && gtk_window_get_decorated(window_),
      .title = title ? title : "",
  };
}

}  // namespace km::shell
