#include "shell/page_lifecycle.h"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "ipc/view_state_message.h"
#include "page/navigation_guard.h"
#include "util/log.h"

namespace km::shell {
namespace {

constexpr std::string_view kLogTarget = "km::shell::page";

std::string_view end_cause(PageProcessEnd end) {
  switch (end) {
    case PageProcessEnd::Crash:
      return "its web process crashed";
    case PageProcessEnd::MemoryLimit:
      return "its web process went over its memory limit";
    case PageProcessEnd::Request:
      return "its web process was let go";
  }
  return "its web process ended";
}

}  // namespace

std::string_view page_state_name(PageState state) {
  switch (state) {
    case PageState::Loading:
      return "Loading";
    case PageState::Painted:
      return "Painted";
    case PageState::Reloading:
      return "Reloading";
    case PageState::Released:
      return "Released";
    case PageState::Stopped:
      return "Stopped";
  }
  return "?";
}

bool page_move_allowed(PageState from, PageState to) {
  using enum PageState;
  switch (from) {
    case Loading:
      // Painted or the fallback; ended (or tried again) while shown; hidden past the release or
      // ended while hidden. It was never loaded again after an end, so it cannot stop.
      return to == Painted || to == Reloading || to == Released;
    case Painted:
    case Reloading:
      // Reloading also after Reloading: ended after the quick-end time, or tried again.
      return to == Painted || to == Reloading || to == Released || to == Stopped;
    case Released:
    case Stopped:
      return to == Reloading;
  }
  return false;
}

PaintWait::PaintWait(PageView& view, PageTimers& timers, std::function<void(bool painted)> done)
    : view_(view), timers_(timers), done_(std::move(done)) {}

void PaintWait::arm(std::chrono::milliseconds deadline) {
  stop();
  armed_ = true;
  deadline_ = timers_.start(deadline, [this] {
    deadline_ = 0;
    finish(false);
  });
}

void PaintWait::page_loaded() {
  if (!armed_ || watch_) return;
  watch_ = view_.watch_paint([this](bool painted) {
    watch_.reset();
    if (painted) finish(true);
  });
}

void PaintWait::stop() {
  armed_ = false;
  if (watch_) view_.cancel_paint_watch(*std::exchange(watch_, std::nullopt));
  if (deadline_ != 0) timers_.cancel(std::exchange(deadline_, 0));
}

void PaintWait::finish(bool painted) {
  if (!armed_) return;
  stop();
  done_(painted);
}

PageLifecycle::PageLifecycle(PageLifecycleConfig config, PageView& view, PageTimers& timers,
                             std::function<void()> first_frame)
    : config_(config),
      view_(view),
      timers_(timers),
      first_frame_(std::move(first_frame)),
      first_frame_wait_(view, timers, [this](bool painted) { first_frame_done(painted); }),
      reload_wait_(view, timers, [this](bool painted) { reload_painted(painted); }) {}

PageLifecycle::~PageLifecycle() {
  cancel_release();
  stop_listening();
  stop_check();
}

void PageLifecycle::start() { first_frame_wait_.arm(config_.paint_fallback); }

void PageLifecycle::load_started() { stop_listening(); }

void PageLifecycle::load_finished() {
  first_frame_wait_.page_loaded();
  reload_wait_.page_loaded();
  // The document's scripts subscribe its listeners before it marks its first paint; an event
  // run before then would find nobody.
  if (listening_ || listen_watch_ || away()) return;
  listen_watch_ = view_.watch_paint([this](bool painted) {
    listen_watch_.reset();
    if (painted) page_listens();
  });
}

void PageLifecycle::window_hidden() {
  if (!config_.release_after || release_timer_ != 0 || away() || exiting_) return;
  release_timer_ = timers_.start(*config_.release_after, [this] {
    release_timer_ = 0;
    release();
  });
}

void PageLifecycle::window_shown() {
  cancel_release();
  if (away() && !exiting_) begin_reload("the window was shown");
}

void PageLifecycle::process_ended(PageProcessEnd end) {
  const bool requested = end == PageProcessEnd::Request;
  log::write(requested ? log::Level::Info : log::Level::Warn, kLogTarget,
             fmt::format("the page ended in {}: {}", page_state_name(state_), end_cause(end)));
  // The release ends the process itself, and the page comes back when the window shows.
  if (requested || away() || exiting_) return;
  page_gone();
  if (!view_.window_visible()) {
    // As if let go: the page is loaded again when the window shows.
    cancel_release();
    move_to(PageState::Released, fmt::format("{}, the window hidden", end_cause(end)), true);
    return;
  }
  const auto now = timers_.now();
  if (reloaded_after_end_ && now - *reloaded_after_end_ < config_.quick_end) {
    // It ended again at once: say so rather than load it in a loop.
    move_to(PageState::Stopped, fmt::format("{} again soon after it was loaded", end_cause(end)),
            true);
    view_.show_notice(PageNoticeKind::Stopped);
    return;
  }
  reloaded_after_end_ = now;
  begin_reload(end_cause(end), true);
}

void PageLifecycle::process_answering(bool answering) {
  set_answering(answering, "as the engine says");
}

void PageLifecycle::set_answering(bool answering, std::string_view cause) {
  // Nothing answers for a page that is away; a new process starts out answering.
  if (answering == answering_ || away() || exiting_) return;
  answering_ = answering;
  if (!answering) {
    log::warn(kLogTarget,
              fmt::format("the page does not answer in {}, {}", page_state_name(state_), cause));
    view_.show_notice(PageNoticeKind::NotAnswering);
    return;
  }
  log::info(kLogTarget,
            fmt::format("the page answers again in {}, {}", page_state_name(state_), cause));
  // The notice it had before.
  if (reload_wait_.armed()) {
    view_.show_notice(PageNoticeKind::Loading);
  } else {
    view_.hide_notice();
  }
}

void PageLifecycle::check_answering(bool loading_line) {
  if (away() || exiting_) return;
  check_holds_line_ = check_holds_line_ || loading_line;
  if (check_) return;
  // The question stays out past its deadline: a late answer says the page is back.
  check_deadline_ = timers_.start(config_.answer_wait, [this] {
    check_deadline_ = 0;
    set_answering(false, "no answer after the paint's fallback");
  });
  check_ = view_.ping([this] {
    check_.reset();
    const bool holds_line = check_holds_line_;
    stop_check();
    if (!answering_) {
      set_answering(true, "it answered late");
    } else if (holds_line && !reload_wait_.armed()) {
      // Slow to paint, but there: the page shows itself as far as it got.
      view_.hide_notice();
    }
  });
}

void PageLifecycle::stop_check() {
  if (check_) view_.cancel_paint_watch(*std::exchange(check_, std::nullopt));
  if (check_deadline_ != 0) timers_.cancel(std::exchange(check_deadline_, 0));
  check_holds_line_ = false;
}

void PageLifecycle::retry() {
  if (exiting_) return;
  if (state_ == PageState::Stopped) {
    reloaded_after_end_ = timers_.now();
    begin_reload("tried again");
    return;
  }
  if (answering_ || away()) return;
  // A process that does not answer would not load the page again either: a new one does.
  page_gone();
  view_.end_process();
  reloaded_after_end_ = timers_.now();
  begin_reload("tried again after the page did not answer", true);
}

void PageLifecycle::exit_requested() {
  exiting_ = true;
  cancel_release();
  first_frame_wait_.stop();
  reload_wait_.stop();
  stop_listening();
  stop_check();
}

void PageLifecycle::send(std::string script) {
  if (away()) return;
  if (listening_) {
    view_.run_script(script);
    return;
  }
  if (held_.size() >= kMaxHeldEvents) {
    if (!std::exchange(dropping_held_, true)) {
      log::warn(kLogTarget, "the page does not listen; its oldest held events are dropped");
    }
    held_.erase(held_.begin());
  }
  held_.push_back(std::move(script));
}

std::expected<std::string, std::string> PageLifecycle::view_state_message(
    std::string_view page_address, std::string_view message) {
  if (page_address.empty() || !page::is_application_page(page_address)) {
    return std::unexpected(std::string("not allowed"));
  }
  auto read = ipc::read_view_state_message(message);
  if (!read) return std::unexpected(std::move(read.error()));
  if (auto* keep = std::get_if<ipc::KeepViewState>(&*read)) {
    kept_view_state_ = std::move(keep->state);
    return std::string("null");
  }
  return kept_view_state_;
}

void PageLifecycle::move_to(PageState next, std::string_view cause, bool failure) {
  const PageState from = std::exchange(state_, next);
  if (!page_move_allowed(from, next)) {
    log::error(kLogTarget, fmt::format("the page moved from {} to {}, which its table does not "
                                       "list: {}",
                                       page_state_name(from), page_state_name(next), cause));
  } else {
    log::write(failure ? log::Level::Warn : log::Level::Info, kLogTarget,
               fmt::format("the page went from {} to {}: {}", page_state_name(from),
                           page_state_name(next), cause));
  }
  // The page that comes back reads the current state when it loads.
  if (away()) drop_held();
}

void PageLifecycle::release() {
  if (view_.window_visible() || away() || exiting_) return;
  page_gone();
  move_to(PageState::Released, "the window was hidden past the release");
  view_.end_process();
}

void PageLifecycle::page_gone() {
  // A reload that was under way waits for nothing any more; no notice stays for a process that
  // is gone.
  if (state_ == PageState::Reloading) {
    reload_wait_.stop();
    view_.hide_notice();
  } else if (!answering_ || check_holds_line_) {
    view_.hide_notice();
  }
  answering_ = true;
  stop_listening();
  stop_check();
}

void PageLifecycle::begin_reload(std::string_view cause, bool failure) {
  move_to(PageState::Reloading, cause, failure);
  // Events from now on wait for the page that comes back; the address keeps its route.
  stop_listening();
  // The window shows a painted loading line, not an empty view, until the page has painted.
  view_.show_notice(PageNoticeKind::Loading);
  reload_wait_.arm(config_.paint_fallback);
  view_.reload();
}

void PageLifecycle::first_frame_done(bool painted) {
  if (state_ == PageState::Loading) {
    move_to(PageState::Painted,
            painted ? "its first frame was painted" : "no first frame within the fallback");
  }
  if (!painted) check_answering(false);
  if (!exiting_ && first_frame_) first_frame_();
}

void PageLifecycle::reload_painted(bool painted) {
  move_to(PageState::Painted,
          painted ? "the page loaded again was painted" : "no paint within the fallback");
  if (!painted) {
    // The loading line stays until the page answers at all: a process that hangs would leave a
    // blank window.
    check_answering(true);
    return;
  }
  // A page that does not answer keeps saying so.
  if (answering_) view_.hide_notice();
}

void PageLifecycle::cancel_release() {
  if (release_timer_ != 0) timers_.cancel(std::exchange(release_timer_, 0));
}

void PageLifecycle::page_listens() {
  listening_ = true;
  auto held = std::exchange(held_, {});
  drop_held();
  for (const auto& script : held) view_.run_script(script);
}

void PageLifecycle::drop_held() {
  held_.clear();
  dropping_held_ = false;
}

void PageLifecycle::stop_listening() {
  listening_ = false;
  if (listen_watch_) view_.cancel_paint_watch(*std::exchange(listen_watch_, std::nullopt));
}

}  // namespace km::shell
