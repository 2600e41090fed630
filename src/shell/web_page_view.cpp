#include "shell/web_page_view.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "shell/guarded.h"
#include "shell/page_notice.h"
#include "shell/script_message.h"

namespace km::shell {
namespace {

// The page hands the JSON text of its view state over here ({"keep": text}) and asks for it back
// when it loads ({"restore": true}); PageLifecycle::view_state_message answers.
constexpr const char* kViewStateHandler = "kmview";
// The released web process is reaped and its buffers dropped within this time.
constexpr guint kTrimHeapAfterReleaseSeconds = 5;

// Settles once the page has marked its first painted frame.
std::string paint_script() {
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

gboolean trim_heap(gpointer) {
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

// ---- timers ---------------------------------------------------------------------------------

struct MainLoopTimers::Pending {
  MainLoopTimers* owner;
  Timer timer;
  std::function<void()> fire;
};

MainLoopTimers::~MainLoopTimers() {
  for (const auto& [timer, source] : sources_) g_source_remove(source);
}

std::chrono::milliseconds MainLoopTimers::now() const {
  return std::chrono::milliseconds(g_get_monotonic_time() / 1000);
}

PageTimers::Timer MainLoopTimers::start(std::chrono::milliseconds delay,
                                        std::function<void()> fire) {
  const Timer timer = ++next_;
  auto* pending = new Pending{this, timer, std::move(fire)};
  sources_[timer] =
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), on_timeout, pending,
                         [](gpointer data) { delete static_cast<Pending*>(data); });
  return timer;
}

void MainLoopTimers::cancel(Timer timer) {
  auto found = sources_.find(timer);
  if (found == sources_.end()) return;
  g_source_remove(found->second);
  sources_.erase(found);
}

int MainLoopTimers::on_timeout(void* data) {
  auto* pending = static_cast<Pending*>(data);
  pending->owner->sources_.erase(pending->timer);
  guarded("a timer of the page's life", [&] { pending->fire(); });
  return G_SOURCE_REMOVE;
}

// ---- the web view ---------------------------------------------------------------------------

// One question to the page (whether it has painted, or anything at all). The answer's callback
// owns it; a cancelled one is never answered, and its view may be gone by then.
struct WebPageView::Watch {
  WebPageView* owner;
  PaintWatch id;
  std::function<void(bool gave_value)> answered;
  GCancellable* cancellable = g_cancellable_new();
  bool cancelled = false;

  ~Watch() { g_object_unref(cancellable); }

  static void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Watch> watch(static_cast<Watch*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    const bool gave_value = value != nullptr;
    if (value != nullptr) g_object_unref(value);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error(&error);
    if (watch->cancelled) return;
    watch->owner->watches_.erase(watch->id);
    if (cancelled) return;
    // No value from the paint's question means the page went before it painted.
    guarded("the page's answer", [&] { watch->answered(gave_value); });
  }
};

// Each signal tells the lifecycle what happened, inside guarded(): see shell/guarded.h.
struct WebPageView::Signals {
  static PageLifecycle& lifecycle(gpointer data) {
    return *static_cast<WebPageView*>(data)->lifecycle_;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    guarded("a load of the page", [&] {
      if (event == WEBKIT_LOAD_STARTED) lifecycle(data).load_started();
      if (event == WEBKIT_LOAD_FINISHED) lifecycle(data).load_finished();
    });
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    guarded("the end of the page's process", [&] {
      switch (reason) {
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
          lifecycle(data).process_ended(PageProcessEnd::Request);
          return;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
          lifecycle(data).process_ended(PageProcessEnd::MemoryLimit);
          return;
        case WEBKIT_WEB_PROCESS_CRASHED:
          break;
      }
      lifecycle(data).process_ended(PageProcessEnd::Crash);
    });
  }

  static void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    guarded("the page's process answering", [&] {
      lifecycle(data).process_answering(webkit_web_view_get_is_web_process_responsive(view));
    });
  }

  static void on_hide(GtkWidget*, gpointer data) {
    guarded("hiding the window", [&] { lifecycle(data).window_hidden(); });
  }

  static void on_show(GtkWidget*, gpointer data) {
    guarded("showing the window", [&] { lifecycle(data).window_shown(); });
  }

  static gboolean on_view_state(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
    const auto answer = guarded(
        "the page's view state",
        [&] {
          auto* self = static_cast<WebPageView*>(data);
          const char* uri = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
          return self->lifecycle_->view_state_message(uri != nullptr ? uri : "",
                                                      json_of_script_value(value));
        },
        [](std::string_view failure) {
          return std::expected<std::string, std::string>(std::unexpect, failure);
        });
    answer_script_message(reply, jsc_value_get_context(value), answer);
    return TRUE;
  }
};

WebPageView::~WebPageView() {
  for (const auto& [id, watch] : watches_) {
    watch->cancelled = true;
    g_cancellable_cancel(watch->cancellable);
  }
}

void WebPageView::bind(WebKitWebView* view, GtkWindow* window, PageNotice* notice) {
  view_ = view;
  window_ = window;
  notice_ = notice;
}

void WebPageView::connect(PageLifecycle& lifecycle, WebKitUserContentManager* content) {
  lifecycle_ = &lifecycle;
  connect_script_message_handler(content, kViewStateHandler, G_CALLBACK(Signals::on_view_state),
                                 this);
  if (view_ != nullptr) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(Signals::on_web_process_terminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive",
                     G_CALLBACK(Signals::on_responsive_changed), this);
  }
  if (window_ != nullptr) {
    g_signal_connect(window_, "hide", G_CALLBACK(Signals::on_hide), this);
    g_signal_connect(window_, "show", G_CALLBACK(Signals::on_show), this);
  }
}

bool WebPageView::window_visible() const {
  return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
}

void WebPageView::run_script(const std::string& script) {
  if (view_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

PageView::PaintWatch WebPageView::watch_paint(std::function<void(bool painted)> answered) {
  return ask(paint_script(), std::move(answered));
}

PageView::PaintWatch WebPageView::ping(std::function<void()> answered) {
  // A failure is an answer too: what the view could not ask it says at once.
  return ask("return true;", [answered = std::move(answered)](bool) { answered(); });
}

PageView::PaintWatch WebPageView::ask(const std::string& script,
                                      std::function<void(bool gave_value)> answered) {
  const PaintWatch id = ++next_watch_;
  if (view_ == nullptr) return id;
  auto* watch = new Watch{this, id, std::move(answered)};
  watches_[id] = watch;
  webkit_web_view_call_async_javascript_function(view_, script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, watch->cancellable, Watch::on_answer,
                                                 watch);
  return id;
}

void WebPageView::cancel_paint_watch(PaintWatch id) {
  auto found = watches_.find(id);
  if (found == watches_.end()) return;
  found->second->cancelled = true;
  g_cancellable_cancel(found->second->cancellable);
  watches_.erase(found);
}

void WebPageView::reload() {
  if (view_ != nullptr) webkit_web_view_reload(view_);
}

void WebPageView::end_process() {
  if (view_ == nullptr) return;
  webkit_web_view_terminate_web_process(view_);
  // What the view held for the page is freed once the process has gone; hand those pages back.
  g_timeout_add_seconds(kTrimHeapAfterReleaseSeconds, trim_heap, nullptr);
}

void WebPageView::show_notice(PageNoticeKind kind) {
  if (notice_ != nullptr) notice_->show(kind, language_ ? language_() : util::Lang::Ja);
}

void WebPageView::hide_notice() {
  if (notice_ != nullptr && notice_->shown()) notice_->hide();
}

}  // namespace km::shell
