#include "shell/page_lifecycle.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "ipc/view_state_message.h"
#include "page/navigation_guard.h"

namespace km::shell {
namespace {

// The events held for a page loaded again, run once it has marked its first paint: it
// subscribes only once it has rendered.
std::string after_first_paint(const std::vector<std::string>& scripts) {
  std::string body;
  for (const auto& script : scripts) body += script;
  return fmt::format(
      "(function run() {{ if (performance.getEntriesByName({}).length === 0) "
      "{{ setTimeout(run, 20); return; }} {} }})();",
      nlohmann::json(kFirstPaintMark).dump(), body);
}

}  // namespace

PaintWait::PaintWait(PageView& view, PageTimers& timers, std::function<void()> done)
    : view_(view), timers_(timers), done_(std::move(done)) {}

void PaintWait::arm(std::chrono::milliseconds deadline) {
  stop();
  armed_ = true;
  deadline_ = timers_.start(deadline, [this] {
    deadline_ = 0;
    finish();
  });
}

void PaintWait::page_loaded() {
  if (!armed_ || watch_) return;
  watch_ = view_.watch_paint([this](bool painted) {
    watch_.reset();
    if (painted) finish();
  });
}

void PaintWait::stop() {
  armed_ = false;
  if (watch_) view_.cancel_paint_watch(*std::exchange(watch_, std::nullopt));
  if (deadline_ != 0) timers_.cancel(std::exchange(deadline_, 0));
}

void PaintWait::finish() {
  if (!armed_) return;
  stop();
  done_();
}

PageLifecycle::PageLifecycle(PageLifecycleConfig config, PageView& view, PageTimers& timers,
                             std::function<void()> first_frame)
    : config_(config),
      view_(view),
      timers_(timers),
      first_frame_(std::move(first_frame)),
      first_frame_wait_(view, timers, [this] { first_frame_done(); }),
      reload_wait_(view, timers, [this] { reload_painted(); }) {}

PageLifecycle::~PageLifecycle() { cancel_release(); }

void PageLifecycle::start() { first_frame_wait_.arm(config_.paint_fallback); }

void PageLifecycle::load_started() { loaded_ = false; }

void PageLifecycle::load_finished() {
  loaded_ = true;
  auto held = std::exchange(held_, {});
  if (std::exchange(reload_load_, false) && !held.empty()) held = {after_first_paint(held)};
  for (const auto& script : held) view_.run_script(script);
  first_frame_wait_.page_loaded();
  reload_wait_.page_loaded();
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
  if (away() && !exiting_) begin_reload();
}

void PageLifecycle::process_ended(bool by_request) {
  // The release ends the process itself, and the page comes back when the window shows.
  if (by_request || away() || exiting_) return;
  page_gone();
  if (!view_.window_visible()) {
    // As if let go: the page is loaded again when the window shows.
    cancel_release();
    state_ = PageState::Released;
    return;
  }
  const auto now = timers_.now();
  if (reloaded_after_end_ && now - *reloaded_after_end_ < config_.quick_end) {
    // It ended again at once: say so rather than load it in a loop.
    state_ = PageState::Stopped;
    view_.show_notice(PageNoticeKind::Stopped);
    return;
  }
  reloaded_after_end_ = now;
  begin_reload();
}

void PageLifecycle::retry() {
  if (state_ != PageState::Stopped || exiting_) return;
  reloaded_after_end_ = timers_.now();
  begin_reload();
}

void PageLifecycle::exit_requested() {
  exiting_ = true;
  cancel_release();
  first_frame_wait_.stop();
  reload_wait_.stop();
}

void PageLifecycle::send(std::string script) {
  if (away()) return;
  if (!loaded_) {
    held_.push_back(std::move(script));
    return;
  }
  view_.run_script(script);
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

void PageLifecycle::release() {
  if (view_.window_visible() || away() || exiting_) return;
  page_gone();
  state_ = PageState::Released;
  view_.end_process();
}

void PageLifecycle::page_gone() {
  // A reload that was under way waits for nothing any more.
  if (state_ == PageState::Reloading) {
    reload_wait_.stop();
    view_.hide_notice();
  }
  loaded_ = false;
  held_.clear();
}

void PageLifecycle::begin_reload() {
  state_ = PageState::Reloading;
  // Events from now on wait for the page that comes back; the address keeps its route.
  loaded_ = false;
  reload_load_ = true;
  // The window shows a painted loading line, not an empty view, until the page has painted.
  view_.show_notice(PageNoticeKind::Loading);
  reload_wait_.arm(config_.paint_fallback);
  view_.reload();
}

void PageLifecycle::first_frame_done() {
  if (state_ == PageState::Loading) state_ = PageState::Painted;
  if (!exiting_ && first_frame_) first_frame_();
}

void PageLifecycle::reload_painted() {
  state_ = PageState::Painted;
  view_.hide_notice();
}

void PageLifecycle::cancel_release() {
  if (release_timer_ != 0) timers_.cancel(std::exchange(release_timer_, 0));
}

}  // namespace km::shell
