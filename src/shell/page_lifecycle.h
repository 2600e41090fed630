// The page's life in the window: its first load and paint, its release once the window has been
// hidden a while, its reload under a loading notice, the end of its web process (loaded again,
// or the "stopped" notice when it ends again at once), a web process that stops answering, the
// events held until the page listens, and the view state it hands over to have back after a
// reload.
//
// PageLifecycle holds the states and their transitions. It touches no toolkit: the host tells it
// what happened (the window hidden or shown, a load finished, the process ended or stopped
// answering) and it answers through a PageView (the web view, the notice, the window's
// visibility) and PageTimers (a clock and timers), which the program gives over WebKit and GLib
// (shell/web_page_view) and tests give as fakes. Every change of state goes through one place,
// which logs it with its cause and checks it against the table below (page_move_allowed).
//
//   state      the page                           events      left by
//   Loading    first load, not painted yet        held        painted or the fallback: Painted
//   Painted    shows itself                       sent*       hidden past the release: Released
//   Reloading  loaded again under "loading"       held        painted or the fallback: Painted
//   Released   no web process (window hidden)     dropped     shown: Reloading
//   Stopped    ended again at once: "stopped"     dropped     "Try again" or shown: Reloading
//   (* once the page listens: it marks its first paint when its listeners are subscribed.
//   Events held for a page that ends go to the one loaded in its place.)
//
// A process that ends while the page is Loading, Painted or Reloading makes it Released when the
// window is hidden, Stopped when it is within kQuickPageEnd of the last reload after an end (so
// never from Loading), Reloading otherwise. Loading and Reloading pages hidden past the release
// are Released too. A process that does not answer (the engine says so, or a page past its
// paint fallback gives no answer within kPageAnswerWait; the reload's loading line stays
// meanwhile) shows the "not answering" notice over the page in any state but Released and
// Stopped, until it answers again (the notice it had comes back) or the user tries again (the
// process is let go and the page loaded anew: Reloading). Once an exit was requested, nothing
// moves any more: no reload, release, notice or first frame.
//
// Main thread only, like its ports.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/page_notice.h"

namespace km::shell {

// The page marks its first painted frame with this mark; by then its listeners are subscribed.
inline constexpr std::string_view kFirstPaintMark = "km:first-paint";
// How long a wait for the page's paint lasts at most: the first frame's from the window's
// creation (a page that cannot load or paint holds nothing up), a reload's loading notice.
inline constexpr std::chrono::seconds kFirstFrameFallback{5};
// A page whose process ends again this soon after it was loaded anew is not loaded once more:
// the window says so and offers to try again.
inline constexpr std::chrono::seconds kQuickPageEnd{10};
// A page that has not painted by the fallback is asked for an answer; none within this time
// counts as not answering. The engine notices a process that stops answering a message, but
// not one that hangs while it starts.
inline constexpr std::chrono::seconds kPageAnswerWait{5};

enum class PageState { Loading, Painted, Reloading, Released, Stopped };

// How the page's web process ended: it crashed, it went over its memory limit, or the program
// let it go (the release, or trying a page that does not answer again).
enum class PageProcessEnd { Crash, MemoryLimit, Request };

std::string_view page_state_name(PageState state);
// The moves of the state table: every change of state the lifecycle makes is one of these.
bool page_move_allowed(PageState from, PageState to);

// At most this many events wait for a page that does not listen yet; beyond, the oldest go. A
// page that never marks its paint holds no more than that.
inline constexpr size_t kMaxHeldEvents = 1000;

// What the lifecycle asks of the web view and the window.
class PageView {
 public:
  using PaintWatch = uint64_t;

  virtual ~PageView() = default;
  virtual bool window_visible() const = 0;
  virtual void run_script(const std::string& script) = 0;
  // Asks the page to answer once it has marked its first paint (at once when it has): answered
  // gets true then, false when the page went before it painted. Never called once cancelled.
  virtual PaintWatch watch_paint(std::function<void(bool painted)> answered) = 0;
  virtual void cancel_paint_watch(PaintWatch watch) = 0;
  // Asks the web process for an answer that needs nothing of the page: answered runs once one
  // comes, whatever it says. Cancelled as a paint watch is, and then never called.
  virtual PaintWatch ping(std::function<void()> answered) = 0;
  virtual void reload() = 0;
  // Lets the web process go; its end is reported as one by request.
  virtual void end_process() = 0;
  virtual void show_notice(PageNoticeKind kind) = 0;
  virtual void hide_notice() = 0;
};

// A monotonic clock and one-shot timers. A timer that fired needs no cancel.
class PageTimers {
 public:
  using Timer = uint64_t;  // never 0

  virtual ~PageTimers() = default;
  virtual std::chrono::milliseconds now() const = 0;
  virtual Timer start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void cancel(Timer timer) = 0;
};

// One wait for the page's paint, used for the first frame and for each reload. Armed, it asks
// the page once its document has loaded; it ends once, when the page painted or the deadline
// passed. A page that goes before it painted leaves the deadline standing, and the next load
// asks again.
class PaintWait {
 public:
  // done: painted is false when the deadline passed first.
  PaintWait(PageView& view, PageTimers& timers, std::function<void(bool painted)> done);
  ~PaintWait() { stop(); }
  PaintWait(const PaintWait&) = delete;
  PaintWait& operator=(const PaintWait&) = delete;

  // Starts the wait anew with its deadline from now.
  void arm(std::chrono::milliseconds deadline);
  void page_loaded();
  // Ends the wait without its done.
  void stop();
  bool armed() const { return armed_; }

 private:
  void finish(bool painted);

  PageView& view_;
  PageTimers& timers_;
  std::function<void(bool painted)> done_;
  bool armed_ = false;
  std::optional<PageView::PaintWatch> watch_;
  PageTimers::Timer deadline_ = 0;
};

struct PageLifecycleConfig {
  // The web process goes once the window has been hidden this long; none keeps it.
  std::optional<std::chrono::milliseconds> release_after;
  std::chrono::milliseconds paint_fallback = kFirstFrameFallback;
  std::chrono::milliseconds quick_end = kQuickPageEnd;
  std::chrono::milliseconds answer_wait = kPageAnswerWait;
};

class PageLifecycle {
 public:
  // first_frame runs once: the page painted its first frame, or did not within the fallback of
  // start(); not once an exit was requested.
  PageLifecycle(PageLifecycleConfig config, PageView& view, PageTimers& timers,
                std::function<void()> first_frame);
  PageLifecycle(const PageLifecycle&) = delete;
  PageLifecycle& operator=(const PageLifecycle&) = delete;
  ~PageLifecycle();

  PageState state() const { return state_; }

  // What happened. start(): the window exists and its page begins to load.
  void start();
  void load_started();
  void load_finished();
  void window_hidden();
  void window_shown();
  void process_ended(PageProcessEnd end);
  // The engine tells whether the web process answers.
  void process_answering(bool answering);
  // The user asked the "stopped" or "not answering" notice to try again.
  void retry();
  void exit_requested();

  // An event for the page, as the script that delivers it: sent, held until the page can take
  // it, or dropped while the page is away (it reads the current state when it loads).
  void send(std::string script);

  // A message of the view-state channel from the page at that address: {"keep": text} keeps the
  // text as sent and answers "null"; {"restore": true} answers the text last kept ("null" before
  // any), which stays kept for a later reload. Only the application's own page may use it.
  std::expected<std::string, std::string> view_state_message(std::string_view page_address,
                                                             std::string_view message);

 private:
  bool away() const { return state_ == PageState::Released || state_ == PageState::Stopped; }
  // The one place the state changes: logs the move with its cause and checks it against the
  // table. A page that goes away drops what was held for it.
  void move_to(PageState next, std::string_view cause, bool failure = false);
  void release();
  // The page's document is gone (its process ended or was let go): nothing waits for it.
  void page_gone();
  void begin_reload(std::string_view cause, bool failure = false);
  void first_frame_done(bool painted);
  void reload_painted(bool painted);
  void cancel_release();
  // The page has marked its first paint: what was held goes to it, and what follows at once.
  void page_listens();
  void stop_listening();
  void drop_held();
  void set_answering(bool answering, std::string_view cause);
  // The paint's fallback passed: the page is asked whether it answers at all. loading_line: the
  // reload's loading line stays until it does.
  void check_answering(bool loading_line);
  void stop_check();

  PageLifecycleConfig config_;
  PageView& view_;
  PageTimers& timers_;
  std::function<void()> first_frame_;
  PageState state_ = PageState::Loading;
  // The page's document has marked its first paint, so its listeners are subscribed.
  bool listening_ = false;
  // The question whether the loaded document has painted, asked for the held events.
  std::optional<PageView::PaintWatch> listen_watch_;
  // Neither the engine nor a check found that the web process stopped answering.
  bool answering_ = true;
  // The question of check_answering() and its deadline, while they are out.
  std::optional<PageView::PaintWatch> check_;
  PageTimers::Timer check_deadline_ = 0;
  bool check_holds_line_ = false;
  bool exiting_ = false;
  std::vector<std::string> held_;
  // The oldest held events are being dropped (said once).
  bool dropping_held_ = false;
  PageTimers::Timer release_timer_ = 0;
  // When the page was last loaded again after its process ended.
  std::optional<std::chrono::milliseconds> reloaded_after_end_;
  std::string kept_view_state_ = "null";
  PaintWait first_frame_wait_;
  PaintWait reload_wait_;
};

}  // namespace km::shell
