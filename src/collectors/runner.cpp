#include "collectors/runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "app/app_state.h"
#include "app/db.h"
#include "app/tasks.h"
#include "collectors/browser.h"
#include "collectors/collector_settings.h"
#include "collectors/exclusion.h"
#include "collectors/input_counting.h"
#include "collectors/screenshot.h"
#include "collectors/window.h"
#include "platform/probes.h"
#include "platform/tray.h"
#include "runtime/guarded.h"
#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/event_data.h"
#include "storage/event_repo.h"
#include "storage/input_metrics_repo.h"
#include "storage/own_device.h"
#include "storage/screenshot_repo.h"
#include "storage/write_failure.h"
#include "util/device.h"
#include "util/log.h"
#include "util/time.h"

namespace km::collectors {
namespace {

constexpr std::string_view kRunnerLogTarget = "kestrowmark_lib::collectors::runner";

// The least pause between two ticks, also after a tick that took longer than the interval (a
// database held by a long view): the collector never runs its ticks back to back.
constexpr int64_t kLeastPauseAfterTick = 1000;

// How much short of the interval since the last attempt a screenshot is due all the same: ticks
// keep their pace to a few milliseconds, which two readings of the clock need not show as a whole
// interval. Less than a second, so a tick a whole second early is never taken for a due one.
constexpr int64_t kScreenshotDueSlackMs = 250;

// A page read for a screenshot that found the browser's tree behind the window's title is made
// again this often at most, this far apart: the tree follows a new title a moment later.
constexpr int kPageReadsForPicture = 4;
constexpr auto kPageReadPause = std::chrono::milliseconds(150);

// How long the start waits for input counting before the first tick: a display that answers
// at once counts from the first tick, one that does not holds recording up no longer.
constexpr auto kFirstInputStartWait = std::chrono::milliseconds(1000);

int64_t now_secs(const util::Clock& clock) { return std::max<int64_t>(clock.now_ms() / 1000, 0); }
int64_t now_ms(const util::Clock& clock) { return now_secs(clock) * 1000; }

// Gives up the collector slot of AppState when it still holds this run.
void release_own_handle(const std::shared_ptr<app::AppState>& state, const std::stop_token& own) {
  if (!state) return;
  MutexLock lock(state->mutex);
  if (state->collector && state->collector->token() == own) state->collector.reset();
}

struct Sample {
  platform::ForegroundWindow window;
  WindowPrivacy privacy = WindowPrivacy::Public;
};

// A domain rule cannot be tested on a readable browser's page that is not known (not read yet,
// or not readable: a browser started without its accessibility tree): such a window might show
// an excluded site.
bool page_unknown_to_domain_rule(bool domain_rule, const platform::ForegroundWindow& window,
                                 std::string_view domain) {
  return domain_rule && domain.empty() && is_readable_browser(window);
}

// The most a wait for the database adds to a sample's pulse: a holder that takes longer (or a
// clock that counts a sleep of the machine) does not turn its whole wait into recorded time.
constexpr int64_t kMaxWaitCreditMs = 300'000;

// How many heartbeats wait in memory while the database refuses them; what comes later is
// dropped. Equal samples in a row take one place, so this lasts hours of an ordinary day.
constexpr size_t kMaxPendingBeats = 4096;

// A heartbeat not written yet. Later samples of the same kind with the same data extend it as
// the database would have merged them one by one.
struct PendingBeat {
  int64_t start = 0;
  int64_t end = 0;
  std::string data;
  int64_t pulse = 0;
};

class PendingBeats {
 public:
  // False when there is no room left: the beat is dropped.
  bool add(storage::BucketKind kind, int64_t at, std::string data, int64_t pulse) {
    auto& beats = of(kind);
    if (!beats.empty()) {
      PendingBeat& last = beats.back();
      // The database compares the new beat's time with the event's end under the new pulse,
      // and leaves out events that begin after it (a clock stepped back).
      if (last.data == data && at >= last.start && at - last.end <= pulse) {
        last.end = std::max(last.end, at);
        return true;
      }
    }
    if (size() >= kMaxPendingBeats) return false;
    beats.push_back(PendingBeat{at, at, std::move(data), pulse});
    return true;
  }
  std::deque<PendingBeat>& of(storage::BucketKind kind) {
    return beats_[static_cast<size_t>(kind)];
  }
  size_t size() const {
    size_t total = 0;
    for (const auto& beats : beats_) total += beats.size();
    return total;
  }

 private:
  std::array<std::deque<PendingBeat>, storage::kBucketKinds.size()> beats_;
};

// Why a write failed, read from the connection right after the failing statement.
struct WriteFailure {
  platform::RecordingFault fault = platform::RecordingFault::WriteFailed;
  std::string detail;
  bool missing_bucket = false;  // a bucket went away (an import, a purge): create it again
};

WriteFailure write_failure(const sqlite::Connection& conn, const AppError& error) {
  using platform::RecordingFault;
  using storage::WriteFailureKind;
  WriteFailure failure{RecordingFault::WriteFailed, error.detail, false};
  switch (storage::last_write_failure(conn)) {
    case WriteFailureKind::FileReplaced:
      failure.fault = RecordingFault::DatabaseReplaced;
      break;
    case WriteFailureKind::DiskFull:
      failure.fault = RecordingFault::DiskFull;
      break;
    case WriteFailureKind::ReadOnly:
      failure.fault = RecordingFault::ReadOnly;
      break;
    case WriteFailureKind::Locked:
      failure.fault = RecordingFault::DatabaseLocked;
      break;
    case WriteFailureKind::MissingReference:
      failure.missing_bucket = true;
      break;
    case WriteFailureKind::Other:
      break;
  }
  return failure;
}

class Collector {
 public:
  Collector(const CollectorDeps& deps, platform::Probes probes, std::filesystem::path data_dir,
            std::stop_token own)
      : deps_(deps),
        own_(std::move(own)),
        app_(*deps.app),
        db_(deps.db),
        probes_(std::move(probes)),
        timing_(deps.timing),
        data_dir_(std::move(data_dir)) {}

  void start() {
    // Until the file's check has passed the buckets are made with the first write.
    if (!db_->writes_wait_for_check()) {
      with_db([&](sqlite::Connection& conn) { prepare_buckets(conn); });
    }
    counts_->reset();
    // Without input counting the rest is recorded all the same, with counts of zero.
    input_.start(now_ms(*timing_.clock), kFirstInputStartWait);
    last_flush_ms_ = now_ms(*timing_.clock);
    if (deps_.fault_changed) deps_.fault_changed();
  }

  // Samples still waiting get one more try, and the fault this run set is taken back when it
  // ends: a stopped collector fails at nothing.
  void finish() {
    if (pending_.size() > 0 && db_->writes_wait_for_check()) {
      log::warn(kRunnerLogTarget, fmt::format("{} samples not written as recording stops: the "
                                              "database file was not checked",
                                              pending_.size()));
    } else if (pending_.size() > 0) {
      std::optional<WriteFailure> failure;
      with_db([&](sqlite::Connection& conn) { return write_pending(conn, failure); });
      if (failure) {
        log::warn(kRunnerLogTarget, fmt::format("{} samples not written as recording stops: {}",
                                                pending_.size(), failure->detail));
      }
    }
    set_fault(std::nullopt);
  }

  void tick() {
    // When the tick began, to the millisecond: ticks keep a pace of one interval from one start to
    // the next, whatever each spends on its probes before a screenshot is asked for.
    const int64_t started_ms = timing_.clock->now_ms();
    std::optional<WriteFailure> read_failure;
    with_db([&](sqlite::Connection& conn) {
      auto read = collector_settings(conn);
      if (read) {
        settings_ = std::move(*read);
      } else {
        read_failure = write_failure(conn, read.error());
      }
    });
    input_.check(now_ms(*timing_.clock));
    // Without any settings read yet, nothing is known of what is excluded: nothing is recorded.
    if (!settings_) {
      report_settings_failure(*read_failure);
      set_fault(read_failure);
      return;
    }
    if (read_failure) report_settings_failure(*read_failure);
    const CollectorSettings& settings = *settings_;
    interval_ = settings.collect_interval;
    excludes_.refresh(settings.exclude_rules);
    bool domain_rule =
        std::any_of(settings.exclude_rules.begin(), settings.exclude_rules.end(),
                    [](const auto& r) { return r.field == model::ExcludeField::Domain; });
    bool want_page = settings.web_capture_enabled || domain_rule;

    // The sample keeps the time it was taken, and the pulse grows by what the collector spent
    // waiting for the database since the last sample: a view or an import that holds the lock
    // for longer than the merge window costs no recorded time.
    const int64_t sampled_at = now_secs(*timing_.clock);
    // Waits shorter than a second fit in the pulse's own slack of one interval.
    const int64_t waited_secs = std::min(std::exchange(waited_ms_, 0), kMaxWaitCreditMs) / 1000;
    auto sample = sample_window();
    std::optional<uint32_t> idle = probes_.windows->idle_ms();
    // Unknown idle time (an X server without MIT-SCREEN-SAVER) counts as present, as it does
    // for screenshots: the day would otherwise show no time at all.
    if (!idle && !idle_unknown_logged_) {
      log::warn(kRunnerLogTarget,
                "the system does not say how long the user has been idle; the user counts as "
                "present");
      idle_unknown_logged_ = true;
    }
    const bool away = idle && is_away(*idle, settings.afk_timeout);
    std::optional<WebInfo> page;
    // Only a window known not to be private has its page read.
    if (want_page && sample && sample->privacy == WindowPrivacy::Public) {
      page = capture_browser_url(*probes_.windows, *probes_.fields,
                                 settings.web_capture_enabled && settings.web_capture_url_path,
                                 addresses_);
    }
    // The page read belongs to the sample only under the title the sample has: after a tab
    // switch in between, it is the other tab's (or this tab's title is the other page's).
    if (page && sample && page->title != sample->window.title) page.reset();
    std::string domain = page ? page->domain : std::string();

    const int64_t pulse = int64_t{2} * settings.collect_interval + waited_secs;
    if (sample && sample->privacy != WindowPrivacy::Private &&
        !excludes_.is_excluded(sample->window.app, sample->window.title, domain)) {
      // A window that may be private is recorded by its program only, and so is a browser's
      // whose page a domain rule cannot judge.
      const bool page_unknown = page_unknown_to_domain_rule(domain_rule, sample->window, domain);
      std::string_view title = sample->privacy == WindowPrivacy::Public && !page_unknown
                                   ? sample->window.title
                                   : std::string_view();
      keep(storage::BucketKind::Window, sampled_at,
           storage::window_event_data(sample->window.app, title), pulse);
    }
    keep(storage::BucketKind::Afk, sampled_at, storage::afk_event_data(away), pulse);
    if (settings.web_capture_enabled && page &&
        !excludes_.is_excluded(sample ? sample->window.app : "", page->title, page->domain)) {
      keep(storage::BucketKind::Web, sampled_at,
           storage::web_event_data(page->domain, page->url, page->title), pulse);
    }

    // A database that refused the settings just now would make every write wait as long again:
    // the samples wait in memory for the next tick instead.
    if (read_failure) {
      set_fault(read_failure);
      return;
    }
    // So would a write before the file's check has passed, and with the lock held, every read
    // of the page behind it: the samples wait in memory, without a fault.
    if (db_->writes_wait_for_check()) return;
    std::optional<WriteFailure> failure;
    const bool activity =
        with_db([&](sqlite::Connection& conn) { return write_pending(conn, failure); });
    set_fault(failure);
    if (failure) return;

    bool screenshots =
        sample && maybe_screenshot(settings, *sample, domain, away, domain_rule, started_ms);
    flush_input();
    notify(settings, activity, screenshots);
  }

  uint32_t interval() const { return interval_; }

 private:
  // Runs `work` on the connection under the database lock. The time it takes (the wait for the
  // lock and SQLite's own waits for another program) is added to the next sample's pulse; it is
  // measured on the clock that stands still while the machine sleeps.
  template <class Work>
  std::invoke_result_t<Work, sqlite::Connection&> with_db(Work&& work) {
    const int64_t asked = timing_.clock->awake_ms();
    auto guard = db_->lock();
    struct Measure {
      const util::Clock& clock;
      int64_t asked;
      int64_t& waited;
      ~Measure() { waited += std::max<int64_t>(0, clock.awake_ms() - asked); }
    } measure{*timing_.clock, asked, waited_ms_};
    return std::forward<Work>(work)(guard.conn());
  }

  void keep(storage::BucketKind kind, int64_t at, std::string data, int64_t pulse) {
    if (pending_.add(kind, at, std::move(data), pulse)) return;
    if (pending_full_logged_) return;
    pending_full_logged_ = true;
    log::warn(kRunnerLogTarget,
              fmt::format("{} samples wait for the database; later ones are dropped until it "
                          "takes them",
                          kMaxPendingBeats));
  }

  // Writes the waiting heartbeats in one transaction (one journal sync per tick), oldest first;
  // true when any was written. The first failure ends the writes and keeps what is left for the
  // next tick: a database that refuses one write (locked, full) refuses the rest too, and each
  // further try would only wait again.
  bool write_pending(sqlite::Connection& conn, std::optional<WriteFailure>& failure) {
    if (!prepare_buckets(conn)) {
      failure = last_bucket_failure_;
      return false;
    }
    auto tx = sqlite::Transaction::begin(conn);
    std::array<size_t, storage::kBucketKinds.size()> written{};
    for (auto kind : storage::kBucketKinds) {
      auto& beats = pending_.of(kind);
      const std::string& bucket = bucket_ids_->at(static_cast<size_t>(kind));
      for (const auto& beat : beats) {
        auto stored = storage::insert_heartbeat(conn, bucket, beat.start, beat.end - beat.start,
                                                beat.data, beat.pulse);
        if (!stored) {
          failure = write_failure(conn, stored.error());
          break;
        }
        ++written[static_cast<size_t>(kind)];
      }
      if (failure) break;
    }
    if (failure && failure->missing_bucket) buckets_ready_ = false;
    if (tx) {
      // SQLite rolls back by itself on some failures (a full disk): nothing of it stays then.
      if (!conn.in_transaction()) return false;
      if (auto committed = tx->commit(); !committed) {
        if (!failure) failure = write_failure(conn, committed.error());
        return false;
      }
    }
    bool any = false;
    for (auto kind : storage::kBucketKinds) {
      auto& beats = pending_.of(kind);
      const size_t done = written[static_cast<size_t>(kind)];
      beats.erase(beats.begin(), beats.begin() + static_cast<std::ptrdiff_t>(done));
      any |= done > 0;
    }
    if (pending_.size() < kMaxPendingBeats) pending_full_logged_ = false;
    return any;
  }

  // The buckets of this computer's kept name (fixed for the run once read), created when
  // missing; false while the name cannot be read or a bucket cannot be made. Tried again at
  // every write until it works: the samples wait meanwhile rather than going into buckets of a
  // guessed name.
  bool prepare_buckets(sqlite::Connection& conn) {
    // The device was given a new name: its records moved to the buckets of that name.
    if (const uint64_t renames = storage::own_device_renames(); renames != renames_seen_) {
      renames_seen_ = renames;
      bucket_ids_.reset();
      buckets_ready_ = false;
    }
    if (buckets_ready_) return true;
    if (!bucket_ids_) {
      auto device = storage::own_device_name(conn);
      if (!device) {
        last_bucket_failure_ = write_failure(conn, device.error());
        if (!bucket_failure_logged_) {
          log::warn(kRunnerLogTarget,
                    fmt::format("the device name could not be read: {}", device.error().detail));
          bucket_failure_logged_ = true;
        }
        return false;
      }
      BucketIds ids;
      for (auto kind : storage::kBucketKinds) {
        ids[static_cast<size_t>(kind)] = storage::collector_bucket_id(kind, *device);
      }
      bucket_ids_ = std::move(ids);
    }
    const int64_t now = now_secs(*timing_.clock);
    for (auto kind : storage::kBucketKinds) {
      const std::string& id = bucket_ids_->at(static_cast<size_t>(kind));
      if (auto created = create_collector_bucket(conn, id, storage::bucket_type(kind), now);
          !created) {
        last_bucket_failure_ = write_failure(conn, created.error());
        if (!bucket_failure_logged_) {
          log::warn(kRunnerLogTarget,
                    fmt::format("bucket {} not created: {}", id, created.error().detail));
          bucket_failure_logged_ = true;
        }
        return false;
      }
    }
    buckets_ready_ = true;
    bucket_failure_logged_ = false;
    last_bucket_failure_.reset();
    return true;
  }

  void report_settings_failure(const WriteFailure& failure) {
    if (settings_failure_logged_) return;
    settings_failure_logged_ = true;
    log::warn(kRunnerLogTarget,
              fmt::format("the settings could not be read ({}); {}", failure.detail,
                          settings_ ? "the last ones read stay in force"
                                    : "nothing is recorded until they can be"));
  }

  // Tells the log when the state of this run's writes changes, and AppState, the page and the
  // tray when it differs from the fault they show. Only the collector in AppState's slot (or
  // any while the slot is empty, as it is once recording is switched off) speaks for the
  // application: a stopped run still finishing its last round would otherwise clear or
  // overwrite the newer run's fault. The newer run in turn sets what a run before it left
  // behind, even where its own state did not change.
  void set_fault(const std::optional<WriteFailure>& failure) {
    if (!failure) settings_failure_logged_ = false;
    std::optional<platform::RecordingFault> fault;
    if (failure) fault = failure->fault;
    const bool own_changed = fault != fault_;
    if (own_changed) {
      if (fault) {
        log::warn(
            kRunnerLogTarget,
            fmt::format("recording fails ({}): {}; {} samples wait in memory",
                        platform::recording_fault_id(*fault), failure->detail, pending_.size()));
      } else {
        log::info(kRunnerLogTarget, "recording writes succeed again");
      }
    }
    fault_ = fault;
    if (deps_.recording) {
      app::AppState& state = *deps_.recording;
      MutexLock lock(state.mutex);
      if (state.collector && state.collector->token() != own_) return;
      if (state.fault == fault) return;
      state.fault = fault;
    } else if (!own_changed) {
      return;
    }
    nlohmann::json payload = nullptr;
    if (failure) {
      payload = nlohmann::json{{"reason", platform::recording_fault_id(*fault)},
                               {"detail", failure->detail}};
    }
    app_.emit(kRecordingFaultEvent, payload);
    if (deps_.fault_changed) deps_.fault_changed();
  }

  std::optional<Sample> sample_window() {
    auto window = judged_foreground_window(*probes_.windows);
    if (!window) return std::nullopt;
    // A private browser window is kept out of the record as a whole, not just its page.
    WindowPrivacy privacy = privacy_.judge(*window, *probes_.fields);
    return Sample{std::move(*window), privacy};
  }

  bool maybe_screenshot(const CollectorSettings& settings, const Sample& sample,
                        const std::string& domain, bool away, bool domain_rule,
                        int64_t tick_started_ms) {
    int64_t now = now_ms(*timing_.clock);
    if (away || sample.privacy != WindowPrivacy::Public ||
        excludes_.is_excluded(sample.window.app, sample.window.title, domain)) {
      return false;
    }
    if (!settings.screenshot_enabled) return false;
    // Due by the starts of the ticks, which keep their pace, not by the moment of the picture,
    // which moves with what the tick read before it. A clock stepped back to before the last
    // attempt makes the next one due at once.
    if (last_shot_ms_ && tick_started_ms >= *last_shot_ms_ &&
        tick_started_ms - *last_shot_ms_ <
            settings.screenshot_interval * 1000 - kScreenshotDueSlackMs) {
      return false;
    }
    // A try given up because what the sample showed changed under it (another window or page,
    // a title now excluded) is made again at the next tick, not an interval later.
    const std::optional<int64_t> attempt_before = std::exchange(last_shot_ms_, tick_started_ms);
    const auto changed = [&] {
      last_shot_ms_ = attempt_before;
      return false;
    };

    std::string date = util::logical_date_of_secs(now / 1000, settings.start_of_day);
    bool all_monitors = settings.screenshot_scope == "all_monitors";
    auto fresh = sample_window();
    if (!fresh || fresh->privacy != WindowPrivacy::Public) return changed();
    const bool read_page = domain_rule || settings.web_capture_enabled;
    std::optional<WebInfo> fresh_page;
    if (read_page) fresh_page = page_for_picture();
    const std::string fresh_domain = fresh_page ? fresh_page->domain : std::string();
    if (page_unknown_to_domain_rule(domain_rule, fresh->window, fresh_domain) ||
        excludes_.is_excluded(fresh->window.app, fresh->window.title, fresh_domain)) {
      return changed();
    }

    // The sample was checked, and the row is named by the title the window has after the
    // picture: a window that became another, or showed another page, before its picture was
    // taken gives no image rather than one under the judgement of what was shown before.
    const platform::ForegroundWindow& checked = fresh->window;
    // A browser's card over the window (a tab's hover card) shows a tab nothing judged.
    if (shows_browser_card(checked, *probes_.fields)) return changed();
    std::string named_title = checked.title;
    bool discarded = false;
    auto unchanged = [&] {
      auto title = shows_browser_card(checked, *probes_.fields)
                       ? std::nullopt
                       : title_after_picture(checked, fresh_page, read_page, domain_rule);
      if (!title) {
        discarded = true;
        return false;
      }
      named_title = std::move(*title);
      return true;
    };
    auto rows = capture_screenshots(*probes_.screen, data_dir_, date, now, all_monitors,
                                    checked.app, checked.title, checked.handle, unchanged);
    if (rows.empty()) return discarded ? changed() : false;
    for (auto& row : rows) row.title = named_title;
    return with_db([&](sqlite::Connection& conn) {
      bool written = false;
      for (const auto& row : rows) {
        auto inserted = storage::insert_screenshot(
            conn, {row.captured_at, row.path, row.scope, row.monitor, row.app, row.title});
        if (inserted) {
          written = true;
          continue;
        }
        log::warn(kRunnerLogTarget,
                  fmt::format("screenshot insert failed; removing orphan file: {}",
                              inserted.error().detail));
        auto file = data_dir_ / row.path;
        std::error_code ec;
        if (!std::filesystem::remove(file, ec) && ec &&
            ec != std::errc::no_such_file_or_directory) {
          log::warn(kRunnerLogTarget, fmt::format("orphan screenshot remove failed {}: {}",
                                                  file.string(), ec.message()));
        }
      }
      return written;
    });
  }

  // The page of the browser window in front, with its address, for a screenshot's checks. A page
  // whose title just changed (a page whose title ticks) is read again while the browser's tree
  // is found behind the title, a few times a moment apart, rather than taken as unknown.
  std::optional<WebInfo> page_for_picture() {
    for (int read = 1;; ++read) {
      bool behind_title = false;
      auto page =
          capture_browser_url(*probes_.windows, *probes_.fields, true, addresses_, &behind_title);
      if (page || !behind_title || read == kPageReadsForPicture) return page;
      std::this_thread::sleep_for(kPageReadPause);
    }
  }

  // The title to name a picture of `checked` by, once it is taken: none when the window in
  // front is no longer the checked window of the same program and process, showing the page it
  // showed. A page that only changes its title (a counter, a clock) stays the same page; the
  // window is then judged again as it is now, its privacy, page and exclusions, before its
  // picture is kept under the new title.
  std::optional<std::string> title_after_picture(const platform::ForegroundWindow& checked,
                                                 const std::optional<WebInfo>& checked_page,
                                                 bool read_page, bool domain_rule) {
    auto shown = judged_foreground_window(*probes_.windows);
    if (!shown) return std::nullopt;
    if (*shown == checked) return std::move(shown->title);
    platform::ForegroundWindow retitled = *shown;
    retitled.title = checked.title;
    if (retitled != checked) return std::nullopt;
    if (privacy_.judge(*shown, *probes_.fields) != WindowPrivacy::Public) return std::nullopt;
    std::optional<WebInfo> page;
    if (read_page) page = page_for_picture();
    const auto address = [](const std::optional<WebInfo>& info) {
      return info ? info->url : std::nullopt;
    };
    if (address(page) != address(checked_page)) return std::nullopt;
    const std::string domain = page ? page->domain : std::string();
    if (page_unknown_to_domain_rule(domain_rule, *shown, domain) ||
        excludes_.is_excluded(shown->app, shown->title, domain)) {
      return std::nullopt;
    }
    return std::move(shown->title);
  }

  void flush_input() {
    with_db([&](sqlite::Connection& conn) {
      int64_t now = now_ms(*timing_.clock);
      auto clamp = [](uint64_t v) {
        return static_cast<int64_t>(std::min<uint64_t>(v, std::numeric_limits<int64_t>::max()));
      };
      uint64_t keys = counts_->keys.exchange(0);
      uint64_t clicks = counts_->clicks.exchange(0);
      uint64_t move_px = counts_->move_px.exchange(0);
      storage::InputMetric metric{last_flush_ms_, now, clamp(keys), clamp(clicks), clamp(move_px)};
      if (auto stored = storage::insert_input_metrics(conn, metric); !stored) {
        // Keep the counts and the period's start: the next flush stores them with its own.
        counts_->keys += keys;
        counts_->clicks += clicks;
        counts_->move_px += move_px;
        log::warn(kRunnerLogTarget,
                  fmt::format("input counts not stored: {}", stored.error().detail));
        return;
      }
      last_flush_ms_ = now;
    });
  }

  void notify(const CollectorSettings& settings, bool activity, bool screenshots) {
    int64_t now = now_ms(*timing_.clock);
    if (!(activity || screenshots)) return;
    if (now >= last_notice_ms_ &&
        now - last_notice_ms_ < int64_t{settings.collect_interval} * 2000) {
      return;
    }
    ++seq_;
    TodayDataChanged payload{util::logical_date_of_secs(now / 1000, settings.start_of_day), now,
                             activity, screenshots, seq_};
    // Announcing cannot fail; the Result only keeps the signature of the other emitters.
    static_cast<void>(emit_today_data_changed(app_, payload));
    last_notice_ms_ = now;
  }

  using BucketIds = std::array<std::string, storage::kBucketKinds.size()>;

  const CollectorDeps& deps_;
  // The task this run is: equal to the slot's token while AppState holds this run.
  std::stop_token own_;
  const app::App& app_;
  std::shared_ptr<app::Db> db_;
  platform::Probes probes_;
  platform::Timing timing_;
  std::filesystem::path data_dir_;
  std::optional<BucketIds> bucket_ids_;
  bool buckets_ready_ = false;
  uint64_t renames_seen_ = storage::own_device_renames();
  bool bucket_failure_logged_ = false;
  std::optional<WriteFailure> last_bucket_failure_;
  // The last settings read; none before the first read succeeded.
  std::optional<CollectorSettings> settings_;
  bool settings_failure_logged_ = false;
  PendingBeats pending_;
  bool pending_full_logged_ = false;
  std::optional<platform::RecordingFault> fault_;
  std::shared_ptr<platform::InputCounts> counts_ = std::make_shared<platform::InputCounts>();
  InputCounting input_{app_, probes_.input, counts_};
  ExcludeCache excludes_;
  WindowPrivacyMemory privacy_;
  AddressMemory addresses_;
  // The start of the tick of the last screenshot attempt.
  std::optional<int64_t> last_shot_ms_;
  int64_t last_flush_ms_ = 0;
  int64_t last_notice_ms_ = 0;
  uint64_t seq_ = 0;
  uint32_t interval_ = 5;
  bool idle_unknown_logged_ = false;
  // Time spent waiting for the database since the last sample.
  int64_t waited_ms_ = 0;
};

}  // namespace

Result<void> create_collector_bucket(sqlite::Connection& conn, std::string_view id,
                                     std::string_view type, int64_t now_secs) {
  return storage::ensure_bucket(conn, id, type, std::to_string(now_secs));
}

Result<void> emit_today_data_changed(const app::App& app, const TodayDataChanged& payload) {
  app.emit("today-data-changed", nlohmann::json{{"logical_date", payload.logical_date},
                                                {"changed_at_ms", payload.changed_at_ms},
                                                {"activity", payload.activity},
                                                {"screenshots", payload.screenshots},
                                                {"seq", payload.seq}});
  return {};
}

Result<runtime::TaskHandle> start_collector(CollectorDeps deps) {
  if (deps.app == nullptr) return fail_other("the collector has no application");
  const app::App& owner = *deps.app;
  return app::spawn_task(owner, "collector", [deps = std::move(deps)](std::stop_token stop) {
    collector_loop(deps, std::move(stop));
  });
}

void collector_loop(const CollectorDeps& deps, std::stop_token stop) {
  const auto& probes = deps.probes;
  if (!deps.db || !probes || !probes->windows || !probes->fields || !probes->input ||
      !probes->screen) {
    log::warn(kRunnerLogTarget, "the collector cannot start: state or probes are missing");
    release_own_handle(deps.recording, stop);
    return;
  }
  if (deps.app == nullptr || deps.app->data_dir().empty()) {
    log::warn(kRunnerLogTarget, "the collector cannot start: no data folder");
    release_own_handle(deps.recording, stop);
    return;
  }
  Collector collector(deps, *probes, deps.app->data_dir(), stop);
  if (stop.stop_requested()) return;
  runtime::run_guarded("collector start", [&] { collector.start(); });
  // A tick that throws is logged; the next one runs as usual. Ticks keep their pace: the time a
  // tick took (its probes, pictures and waits, on the clock that stands still while the machine
  // sleeps) is taken from the sleep after it, so that one starts every interval and what is due
  // each interval (a screenshot) does not slip by a tick now and then.
  std::chrono::milliseconds pause{};
  do {
    const int64_t started = deps.timing.clock->awake_ms();
    runtime::run_guarded("collector tick", [&] { collector.tick(); });
    const int64_t spent = std::max<int64_t>(0, deps.timing.clock->awake_ms() - started);
    pause = std::chrono::milliseconds(
        std::max(int64_t{collector.interval()} * 1000 - spent, kLeastPauseAfterTick));
  } while (deps.timing.collector_sleep(stop, pause));
  collector.finish();
}

}  // namespace km::collectors
