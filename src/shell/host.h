// The desktop host: one GtkApplication (single instance on the session bus), the window "main"
// with its web view, and the wiring of the rooms that serve the view: the page's schemes
// (shell/page_server), the command bridge (shell/command_bridge), the navigation policy
// (shell/navigation_policy) and the page's life with the events sent to it
// (shell/page_lifecycle over shell/web_page_view).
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
#include "shell/page_lifecycle.h"
#include "shell/page_notice.h"
#include "shell/page_server.h"
#include "shell/web_page_view.h"
#include "util/app_error.h"
#include "util/lang.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace km::shell {

// The event of the window's focus.
inline constexpr std::string_view kFocusEvent = "window-focus-changed";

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
  // The window is created hidden, the program in the tray (a start after a crash).
  bool start_in_tray = false;
};

struct HostHooks {
  // This process holds the application's name (no other start runs), known before the toolkit
  // starts: work for setup that may run on a thread of its own can begin here. Once, main thread.
  // An error (another program holds the data folder) ends the start: its message goes to
  // standard error and run() returns 1, before any window or setup.
  std::function<Result<void>()> first_instance;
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
  InvokeRoute invoke;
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
  WindowFacts window_facts() const;

  HostConfig config_;
  HostHooks hooks_;
  PageServer server_;
  NavigationPolicy navigation_;
  CommandBridge bridge_;
  WebPageView page_view_;
  MainLoopTimers timers_;
  PageLifecycle lifecycle_;
  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<PageNotice> notice_;
  bool started_ = false;
  std::optional<AppError> refused_;
  int exit_code_ = 0;
  bool exit_requested_ = false;
  bool minimized_ = false;
};

// The window "main" of a host as the back end sees it (managed state MainWindow); does nothing
// once the host is gone or before its window exists. Main thread only.
std::shared_ptr<platform::MainWindow> host_main_window(std::weak_ptr<const Host> host);

}  // namespace km::shell
