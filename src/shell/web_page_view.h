// The page lifecycle's ports over the toolkit: the web view, its notice and the window
// (WebPageView), and the main loop's clock and timers (MainLoopTimers). WebPageView also
// connects the view's, the window's and the view-state channel's signals to the lifecycle, and
// guards each of them.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "shell/page_lifecycle.h"
#include "util/lang.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace km::shell {

class PageNotice;

class MainLoopTimers final : public PageTimers {
 public:
  MainLoopTimers() = default;
  ~MainLoopTimers() override;
  MainLoopTimers(const MainLoopTimers&) = delete;
  MainLoopTimers& operator=(const MainLoopTimers&) = delete;

  std::chrono::milliseconds now() const override;
  Timer start(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void cancel(Timer timer) override;

 private:
  struct Pending;
  static int on_timeout(void* data);
  // The main loop's source of each timer not yet fired.
  std::map<Timer, unsigned> sources_;
  Timer next_ = 0;
};

class WebPageView final : public PageView {
 public:
  // language: the language of the notices.
  explicit WebPageView(std::function<util::Lang()> language) : language_(std::move(language)) {}
  ~WebPageView() override;
  WebPageView(const WebPageView&) = delete;
  WebPageView& operator=(const WebPageView&) = delete;

  // The view, its window and the notice over it, once they exist; before, the window counts as
  // hidden and nothing is asked of the view.
  void bind(WebKitWebView* view, GtkWindow* window, PageNotice* notice);
  // Tells the lifecycle what the view and the window do from now on, and answers the page's
  // view-state channel ("kmview") from it. The lifecycle must outlive the view.
  void connect(PageLifecycle& lifecycle, WebKitUserContentManager* content);

  bool window_visible() const override;
  void run_script(const std::string& script) override;
  PaintWatch watch_paint(std::function<void(bool painted)> answered) override;
  void cancel_paint_watch(PaintWatch watch) override;
  PaintWatch ping(std::function<void()> answered) override;
  void reload() override;
  void end_process() override;
  void show_notice(PageNoticeKind kind) override;
  void hide_notice() override;

 private:
  struct Watch;
  struct Signals;

  // Runs the script as an asynchronous function; answered gets whether it gave a value.
  PaintWatch ask(const std::string& script, std::function<void(bool gave_value)> answered);

  std::function<util::Lang()> language_;
  PageLifecycle* lifecycle_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  PageNotice* notice_ = nullptr;
  std::map<PaintWatch, Watch*> watches_;
  PaintWatch next_watch_ = 0;
};

}  // namespace km::shell
