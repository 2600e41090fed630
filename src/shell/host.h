// The desktop host: one GtkApplication (single instance on the session bus), the window "main"
// with its web view, the page served from the embedded assets on the private scheme, the
// screenshots asset scheme, the script-message bridge to the command dispatcher and events to
// the page.
//
// Threading: construct and run on the main thread. emit() and request_exit() may be called
// from any thread; everything else is main-thread only.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/app_config.h"
#include "page/assets.h"
#include "page/navigation_guard.h"
#include "platform/window.h"
#include "shell/command_bridge.h"
#include "shell/navigation_policy.h"
#include "shell/page_notice.h"
#include "shell/page_server.h"
#include "util/app_error.h"
#include "util/lang.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GCancellable GCancellable;

namespace km::shell {

// The event of the window's focus.
inline constexpr std::string_view kFocusEvent = "window-focus-changed";
// How long the first_frame hook waits at most for the page's first painted frame; also how long
// the loading notice stays at most over a page that is loaded again.
inline constexpr std::chrono::seconds kFirstFrameFallback{5};
// A page whose process ends again this soon after it was loaded anew is not loaded once more:
// the window says so and offers to try again.
inline constexpr std::chrono::seconds kQuickPageEnd{10};

struct HostConfig {
  std::string app_id;
  std::string title;
  int width = 0;
  int height = 0;
  std::string page = "index.html";
  std::string content_security_policy;
  std::span<const page::EmbeddedAsset> assets;
  std::filesystem::path screenshots_dir;
  // Lets WebKitWebDriver drive the one web view.
  bool automation = false;
  // The web process goes once the window has been hidden this long, and the page is loaded
  // again when the window shows; none keeps it for the life of the window.
  std::optional<std::chrono::milliseconds> release_page_after;
};

struct HostHooks {
  // This process holds the application's name (no other start runs), known before the toolkit
  // starts: work for setup that may run on a thread of its own can begin here. Once, main thread.
  std::function<void()> first_instance;
  // Runs once on the main thread after the window exists; an error ends the process with 1.
  std::function<Result<void>(const std::vector<std::string>& args)> setup;
  // The page has painted its first frame, or has not within kFirstFrameFallback of the
  // window's creation (a page that cannot load or paint holds nothing up). Once, main thread,
  // after setup; not once an exit was requested.
  std::function<void()> first_frame;
  // A later start of the program handed its arguments and working folder to this one.
  std::function<void(const std::vector<std::string>& args, const std::string& cwd)>
      on_second_instance;
  // The program's own commands ("plugin:" commands are the host's), with the text of the
  // call's arguments as the page wrote it (empty when there were none) and the window and
  // page the call came from, which the receiver checks: the host hands every call over.
  std::function<void(const std::string& command, std::string args, page::CallOrigin origin,
                     Reply reply)>
      invoke;
  // Decides every navigation of the web view.
  std::function<bool(std::string_view uri)> allow_navigation;
  // The window's close button or Alt+F4; returns true to cancel the close (without a hook the
  // window is hidden).
  std::function<bool()> on_close_requested;
  // An exit was requested; runs before the loop ends and cannot prevent it.
  std::function<void()> on_exit_requested;
  // The host's own shell commands beyond the window's and the event's: the platform pieces
  // (dialogs, clipboard, opener) answer them. Returns false when it does not know the name.
  std::function<bool(const std::string& command, const nlohmann::json& args, Reply& reply)>
      shell_command;
  // The language of the host's own notices over the page (Japanese without it).
  std::function<util::Lang()> language;
};

class Host final : public platform::EventSink {
 public:
  explicit Host(HostConfig config);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void set_hooks(HostHooks hooks) { hooks_ = std::move(hooks); }

  // Runs the application; returns the process's exit code.
  int run(int argc, char** argv);

  void emit(std::string_view event, const nlohmann::json& payload) override;

  // Asks the loop to end with the code; the first request wins.
  void request_exit(int code);

  // Window "main": the page's queries.
  bool main_window_visible() const;
  bool main_window_minimized() const;
  bool main_window_focused() const;
  GtkWindow* main_window() const { return window_; }

  // Implementation details reachable from the C callbacks.
  struct Callbacks;

 private:
  friend struct Callbacks;
  void create_window();
  void on_window_hidden();
  void on_window_shown();
  void release_page();
  // Loads the page again, over a loading notice until it has painted; its events wait for that.
  void reload_page();
  void on_page_process_ended(bool by_request);
  void show_notice(PageNoticeKind kind);
  void watch_reload_paint();
  void end_reload_paint_watch();
  void run_pending_scripts();
  void watch_first_frame();
  void on_first_frame();
  WindowFacts window_facts() const;

  HostConfig config_;
  HostHooks hooks_;
  PageServer server_;
  NavigationPolicy navigation_;
  CommandBridge bridge_;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool started_ = false;
  bool page_ready_ = false;
  std::vector<std::string> pending_scripts_;
  // The web process was let go while the window was hidden; events until the next load are
  // dropped, as the page reads the current state when it loads.
  bool page_released_ = false;
  // The load in progress brings a released page back: its events wait for its first paint.
  bool reloading_released_page_ = false;
  unsigned release_timer_ = 0;
  // The view state the page last handed over (a JSON text), given back to the page when it is
  // loaded again; memory only.
  std::string kept_view_state_ = "null";
  std::unique_ptr<PageNotice> notice_;
  // The wait for a page loaded again to paint, under its loading notice.
  GCancellable* reload_paint_watch_ = nullptr;
  unsigned reload_paint_timer_ = 0;
  bool awaiting_reload_paint_ = false;
  // When the page was last loaded again after its process ended (monotonic µs), 0 before.
  int64_t reloaded_after_end_at_ = 0;
  // The wait for the page's first painted frame: the page's answer, and the fallback.
  GCancellable* first_frame_watch_ = nullptr;
  unsigned first_frame_timer_ = 0;
  bool first_frame_done_ = false;
  int exit_code_ = 0;
  bool exit_requested_ = false;
  bool minimized_ = false;
};

// The window "main" of a host as the back end sees it (managed state MainWindow); does nothing
// once the host is gone or before its window exists. Main thread only.
std::shared_ptr<platform::MainWindow> host_main_window(std::weak_ptr<const Host> host);

}  // namespace km::shell
