#include "shell/host.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>
#include <variant>

#include "ipc/view_state_message.h"
#include "page/capability.h"
#include "page/navigation_guard.h"
#include "shell/guarded.h"
#include "shell/main_thread.h"
#include "shell/page_notice.h"
#include "shell/script_message.h"

namespace km::shell {
namespace {

// The page hands the JSON text of its view state over here ({"keep": text}) and asks for it back
// when it loads ({"restore": true}); the answer is the text kept, or "null". ipc/view_state_message
// reads the message; what it refuses is answered as an error.
constexpr const char* kViewStateHandler = "kmview";
// The page marks its first painted frame; by then its listeners are subscribed.
constexpr const char* kFirstPaintMark = "km:first-paint";
// The released web process is reaped and its buffers dropped within this time.
constexpr guint kTrimHeapAfterReleaseSeconds = 5;

// Settles once the page has marked its first painted frame.
std::string first_frame_script() {
  return fmt::format(
      "const mark = {};"
      "if (performance.getEntriesByName(mark).length === 0) {{"
      "  await new Promise((resolve) => {{"
      "    const observer = new PerformanceObserver(() => {{"
      "      if (performance.getEntriesByName(mark).length === 0) return;"
      "      observer.disconnect();"
      "      resolve();"
      "    }});"
      "    observer.observe({{ type: 'mark' }});"
      "  }});"
      "}}"
      "return true;",
      nlohmann::json(kFirstPaintMark).dump());
}

// Asks the page to answer once it has painted (at once when it has); painted gets the answer.
// The caller owns the returned cancellable.
GCancellable* watch_paint(WebKitWebView* view, GAsyncReadyCallback painted, gpointer data) {
  GCancellable* watch = g_cancellable_new();
  std::string script = first_frame_script();
  webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, watch, painted, data);
  return watch;
}

// How a wait for the first-paint mark ended: the page painted, the wait was cancelled (it
// belongs to a host that is gone), or the page went before it painted.
enum class PaintWait { Painted, Cancelled, Gone };

PaintWait finish_paint_wait(GObject* view, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool answered = value != nullptr;
  if (value != nullptr) g_object_unref(value);
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_clear_error(&error);
  return cancelled ? PaintWait::Cancelled : answered ? PaintWait::Painted : PaintWait::Gone;
}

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
  static gboolean on_view_state(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
    const auto answer = guarded(
        "the page's view state", [&] { return read_view_state(static_cast<Host*>(data), value); },
        [](std::string_view failure) { return InvokeResult(std::unexpect, failure); });
    answer_script_message(reply, jsc_value_get_context(value), answer);
    return TRUE;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    guarded("the end of the page's process", [&] {
      static_cast<Host*>(data)->on_page_process_ended(reason ==
                                                      WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
    });
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    guarded("a load of the page", [&] {
      auto* self = static_cast<Host*>(data);
      if (event == WEBKIT_LOAD_STARTED) self->page_ready_ = false;
      if (event != WEBKIT_LOAD_FINISHED) return;
      self->page_ready_ = true;
      self->run_pending_scripts();
      if (self->awaiting_reload_paint_ && self->reload_paint_watch_ == nullptr) {
        self->watch_reload_paint();
      }
      if (!self->first_frame_done_ && self->first_frame_watch_ == nullptr) {
        self->watch_first_frame();
      }
    });
  }

  static void on_first_frame_script(GObject* view, GAsyncResult* result, gpointer data) {
    guarded("the page's first frame", [&] {
      const PaintWait wait = finish_paint_wait(view, result);
      // A page that went before it painted leaves the decision to the fallback.
      if (wait == PaintWait::Painted) static_cast<Host*>(data)->on_first_frame();
    });
  }

  static void on_reload_paint_script(GObject* view, GAsyncResult* result, gpointer data) {
    guarded("the reloaded page's first frame", [&] {
      const PaintWait wait = finish_paint_wait(view, result);
      if (wait == PaintWait::Cancelled) return;
      auto* self = static_cast<Host*>(data);
      g_clear_object(&self->reload_paint_watch_);
      // A page that went before it painted is the process's end to handle; the fallback stays.
      if (wait == PaintWait::Painted) self->end_reload_paint_watch();
    });
  }

  static gboolean on_reload_paint_fallback(gpointer data) {
    auto* self = static_cast<Host*>(data);
    self->reload_paint_timer_ = 0;
    guarded("the reloaded page's paint fallback", [&] { self->end_reload_paint_watch(); });
    return G_SOURCE_REMOVE;
  }

  static gboolean on_first_frame_fallback(gpointer data) {
    auto* self = static_cast<Host*>(data);
    self->first_frame_timer_ = 0;
    guarded("the first frame's fallback", [&] { self->on_first_frame(); });
    return G_SOURCE_REMOVE;
  }

  static void on_registered(GApplication* app, GParamSpec*, gpointer data) {
    guarded("the application's registration", [&] {
      auto* self = static_cast<Host*>(data);
      if (!g_application_get_is_registered(app) || g_application_get_is_remote(app)) return;
      if (auto first_instance = std::exchange(self->hooks_.first_instance, nullptr)) {
        first_instance();
      }
    });
  }

  static void on_hide(GtkWidget*, gpointer data) {
    guarded("hiding the window", [&] { static_cast<Host*>(data)->on_window_hidden(); });
  }
  static void on_show(GtkWidget*, gpointer data) {
    guarded("showing the window", [&] { static_cast<Host*>(data)->on_window_shown(); });
  }
  static gboolean on_trim_heap(gpointer) {
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }
  static gboolean on_release_timer(gpointer data) {
    auto* self = static_cast<Host*>(data);
    self->release_timer_ = 0;
    guarded("letting the page go", [&] { self->release_page(); });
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

 private:
  // The answer to a view-state message: the state kept, "null" once a state was taken, or the
  // refusal. Only the application's own page may hand its state over or have it back.
  static InvokeResult read_view_state(Host* self, JSCValue* value) {
    const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
    if (uri == nullptr || !page::is_application_page(uri)) {
      return std::unexpected(std::string("not allowed"));
    }
    auto message = ipc::read_view_state_message(json_of_script_value(value));
    if (!message) return std::unexpected(std::move(message.error()));
    if (auto* keep = std::get_if<ipc::KeepViewState>(&*message)) {
      self->kept_view_state_ = std::move(keep->state);
      return std::string("null");
    }
    return self->kept_view_state_;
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
      }) {}

Host::~Host() {
  if (release_timer_ != 0) g_source_remove(release_timer_);
  if (reload_paint_timer_ != 0) g_source_remove(reload_paint_timer_);
  if (reload_paint_watch_ != nullptr) {
    g_cancellable_cancel(reload_paint_watch_);
    g_object_unref(reload_paint_watch_);
  }
  if (first_frame_timer_ != 0) g_source_remove(first_frame_timer_);
  if (first_frame_watch_ != nullptr) {
    g_cancellable_cancel(first_frame_watch_);
    g_object_unref(first_frame_watch_);
  }
  if (app_ != nullptr) g_object_unref(app_);
}

void Host::on_window_hidden() {
  if (!config_.release_page_after || release_timer_ != 0 || page_released_) return;
  release_timer_ = g_timeout_add(static_cast<guint>(config_.release_page_after->count()),
                                 Callbacks::on_release_timer, this);
}

void Host::on_window_shown() {
  if (release_timer_ != 0) {
    g_source_remove(release_timer_);
    release_timer_ = 0;
  }
  if (page_released_) reload_page();
}

void Host::reload_page() {
  page_released_ = false;
  // Events from now on wait for the page that comes back; the address keeps its route.
  page_ready_ = false;
  reloading_released_page_ = true;
  end_reload_paint_watch();
  // The window shows a painted loading line, not an empty view, until the page has painted.
  show_notice(PageNoticeKind::Loading);
  awaiting_reload_paint_ = true;
  reload_paint_timer_ = g_timeout_add_seconds(static_cast<guint>(kFirstFrameFallback.count()),
                                              Callbacks::on_reload_paint_fallback, this);
  webkit_web_view_reload(view_);
}

void Host::on_page_process_ended(bool by_request) {
  // The release ends the process itself, and the page comes back when the window shows.
  if (by_request || page_released_ || exit_requested_ || view_ == nullptr) return;
  end_reload_paint_watch();
  page_ready_ = false;
  pending_scripts_.clear();
  if (!main_window_visible()) {
    // As if let go: the page is loaded again when the window shows.
    if (release_timer_ != 0) {
      g_source_remove(release_timer_);
      release_timer_ = 0;
    }
    page_released_ = true;
    return;
  }
  const int64_t now = g_get_monotonic_time();
  const int64_t quick = std::chrono::microseconds(kQuickPageEnd).count();
  if (reloaded_after_end_at_ != 0 && now - reloaded_after_end_at_ < quick) {
    // It ended again at once: say so rather than load it in a loop. Events are dropped until
    // the user tries again or shows the window anew.
    page_released_ = true;
    show_notice(PageNoticeKind::Stopped);
    return;
  }
  reloaded_after_end_at_ = now;
  reload_page();
}

void Host::show_notice(PageNoticeKind kind) {
  if (notice_) notice_->show(kind, hooks_.language ? hooks_.language() : util::Lang::Ja);
}

void Host::watch_reload_paint() {
  reload_paint_watch_ = watch_paint(view_, Callbacks::on_reload_paint_script, this);
}

void Host::end_reload_paint_watch() {
  if (reload_paint_watch_ != nullptr) {
    g_cancellable_cancel(reload_paint_watch_);
    g_clear_object(&reload_paint_watch_);
  }
  if (reload_paint_timer_ != 0) {
    g_source_remove(reload_paint_timer_);
    reload_paint_timer_ = 0;
  }
  if (awaiting_reload_paint_ && notice_ && notice_->shown() == PageNoticeKind::Loading) {
    notice_->hide();
  }
  awaiting_reload_paint_ = false;
}

void Host::release_page() {
  if (view_ == nullptr || main_window_visible()) return;
  page_released_ = true;
  page_ready_ = false;
  pending_scripts_.clear();
  webkit_web_view_terminate_web_process(view_);
  // What the view held for the page is freed once the process has gone; hand those pages back.
  g_timeout_add_seconds(kTrimHeapAfterReleaseSeconds, Callbacks::on_trim_heap, nullptr);
}

void Host::run_pending_scripts() {
  const bool after_release = std::exchange(reloading_released_page_, false);
  auto scripts = std::move(pending_scripts_);
  pending_scripts_.clear();
  if (scripts.empty()) return;
  if (after_release) {
    // A page loaded again subscribes only once it has rendered: its events wait for that.
    std::string body;
    for (const auto& script : scripts) body += script;
    std::string waiting = fmt::format(
        "(function run() {{ if (performance.getEntriesByName({}).length === 0) "
        "{{ setTimeout(run, 20); return; }} {} }})();",
        nlohmann::json(kFirstPaintMark).dump(), body);
    scripts = {std::move(waiting)};
  }
  for (const auto& script : scripts) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

void Host::watch_first_frame() {
  first_frame_watch_ = watch_paint(view_, Callbacks::on_first_frame_script, this);
}

void Host::on_first_frame() {
  if (first_frame_done_) return;
  first_frame_done_ = true;
  if (first_frame_timer_ != 0) {
    g_source_remove(first_frame_timer_);
    first_frame_timer_ = 0;
  }
  if (exit_requested_ || !hooks_.first_frame) return;
  hooks_.first_frame();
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
  connect_script_message_handler(content, kViewStateHandler, G_CALLBACK(Callbacks::on_view_state),
                                 this);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", config_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is flat boxes and two charts, which need no layers: composited, the web process
  // holds about 110 MB more and paints its first frame later.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  navigation_.attach(view_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Callbacks::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(Callbacks::on_web_process_terminated), this);

  GtkWidget* window = gtk_application_window_new(app_);
  window_ = GTK_WINDOW(window);
  gtk_window_set_title(window_, config_.title.c_str());
  gtk_window_set_default_size(window_, config_.width, config_.height);
  gtk_window_set_role(window_, "main");
  // The host's notices lie over the view, which stays mapped beneath them so that a page loaded
  // again renders (and marks its first paint) while the loading line shows.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  notice_ = std::make_unique<PageNotice>([this] {
    reloaded_after_end_at_ = g_get_monotonic_time();
    reload_page();
  });
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notice_->widget());
  gtk_container_add(GTK_CONTAINER(window), overlay);
  g_signal_connect(window, "delete-event", G_CALLBACK(Callbacks::on_delete), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(Callbacks::on_active_changed), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(Callbacks::on_window_state), this);
  g_signal_connect(window, "hide", G_CALLBACK(Callbacks::on_hide), this);
  g_signal_connect(window, "show", G_CALLBACK(Callbacks::on_show), this);

  std::string url = fmt::format("{}/{}", page_origin(), config_.page);
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(window);
  first_frame_timer_ = g_timeout_add_seconds(static_cast<guint>(kFirstFrameFallback.count()),
                                             Callbacks::on_first_frame_fallback, this);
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
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  return exit_requested_ ? exit_code_ : status;
}

void Host::emit(std::string_view event, const nlohmann::json& payload) {
  std::string script = event_script(event, payload);
  run_on_main([this, script = std::move(script)] {
    if (page_released_) return;
    if (view_ == nullptr || !page_ready_) {
      pending_scripts_.push_back(script);
      return;
    }
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

void Host::request_exit(int code) {
  run_on_main([this, code] {
    if (exit_requested_) return;
    exit_requested_ = true;
    exit_code_ = code;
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
