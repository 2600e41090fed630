#include "collectors/runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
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
#include "runtime/guarded.h"
#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/event_data.h"
#include "storage/event_repo.h"
#include "storage/input_metrics_repo.h"
#include "storage/own_device.h"
#include "storage/screenshot_repo.h"
#include "util/device.h"
#include "util/log.h"
#include "util/time.h"

namespace km::collectors {
namespace {

constexpr std::string_view kRunnerLogTarget = "kestrowmark_lib::collectors::runner";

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

class Collector {
 public:
  Collector(const app::App& app, std::shared_ptr<app::Db> db, platform::Probes probes,
            platform::Timing timing, std::filesystem::path data_dir)
      : app_(app),
        db_(std::move(db)),
        probes_(std::move(probes)),
        timing_(std::move(timing)),
        data_dir_(std::move(data_dir)) {}

  void start() {
    {
      auto guard = db_->lock();
      take_bucket_ids(guard.conn());
      int64_t now = now_secs(*timing_.clock);
      for (auto [id, type] : {std::pair{&window_bucket_, storage::kWindowBucketType},
                              std::pair{&afk_bucket_, storage::kAfkBucketType},
                              std::pair{&web_bucket_, storage::kWebBucketType}}) {
        // Logged, and recording goes on as it did before the failure was seen.
        if (auto created = create_collector_bucket(guard.conn(), *id, type, now); !created) {
          log::warn(kRunnerLogTarget,
                    fmt::format("bucket {} not created: {}", *id, created.error().detail));
        }
      }
    }
    counts_->reset();
    // Without input counting the rest is recorded all the same, with counts of zero.
    input_.start(now_ms(*timing_.clock), kFirstInputStartWait);
    last_flush_ms_ = now_ms(*timing_.clock);
  }

  void tick() {
    CollectorSettings settings =
        with_db([](sqlite::Connection& conn) { return collector_settings(conn); });
    interval_ = settings.collect_interval;
    input_.check(now_ms(*timing_.clock));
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
    const int64_t waited_secs = std::exchange(waited_ms_, 0) / 1000;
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
                                 settings.web_capture_enabled && settings.web_capture_url_path);
    }
    std::string domain = page ? page->domain : std::string();

    const bool activity = with_db([&](sqlite::Connection& conn) {
      bool changed = false;
      // One transaction for the three writes: one journal sync per tick instead of three. A
      // failed heartbeat inside it loses only itself; when no transaction can be begun the
      // writes go one by one.
      auto tx = sqlite::Transaction::begin(conn);
      int64_t now = sampled_at;
      int64_t pulse = int64_t{2} * settings.collect_interval + waited_secs;
      if (sample && sample->privacy != WindowPrivacy::Private &&
          !excludes_.is_excluded(sample->window.app, sample->window.title, domain)) {
        // A window that may be private is recorded by its program only.
        std::string_view title =
            sample->privacy == WindowPrivacy::Public ? sample->window.title : std::string_view();
        changed |=
            storage::insert_heartbeat(conn, window_bucket_, now, 0,
                                      storage::window_event_data(sample->window.app, title), pulse)
                .has_value();
      }
      changed |=
          storage::insert_heartbeat(conn, afk_bucket_, now, 0, storage::afk_event_data(away), pulse)
              .has_value();
      if (settings.web_capture_enabled && page &&
          !excludes_.is_excluded(sample ? sample->window.app : "", page->title, page->domain)) {
        changed |= storage::insert_heartbeat(
                       conn, web_bucket_, now, 0,
                       storage::web_event_data(page->domain, page->url, page->title), pulse)
                       .has_value();
      }
      if (tx && !tx->commit()) changed = false;
      return changed;
    });

    bool screenshots = sample && maybe_screenshot(settings, *sample, domain, away, domain_rule);
    flush_input();
    notify(settings, activity, screenshots);
  }

  uint32_t interval() const { return interval_; }

 private:
  // Runs `work` on the connection under the database lock; the time spent waiting for the lock
  // is added to the next sample's pulse.
  template <class Work>
  std::invoke_result_t<Work, sqlite::Connection&> with_db(Work&& work) {
    const int64_t asked = timing_.clock->now_ms();
    auto guard = db_->lock();
    waited_ms_ += std::max<int64_t>(0, timing_.clock->now_ms() - asked);
    return std::forward<Work>(work)(guard.conn());
  }

  std::optional<Sample> sample_window() {
    auto window = probes_.windows->foreground_window();
    if (!window) return std::nullopt;
    // A private browser window is kept out of the record as a whole, not just its page.
    WindowPrivacy privacy = privacy_.judge(*window, *probes_.fields);
    return Sample{std::move(*window), privacy};
  }

  bool maybe_screenshot(const CollectorSettings& settings, const Sample& sample,
                        const std::string& domain, bool away, bool domain_rule) {
    int64_t now = now_ms(*timing_.clock);
    if (away || sample.privacy != WindowPrivacy::Public ||
        excludes_.is_excluded(sample.window.app, sample.window.title, domain)) {
      return false;
    }
    if (!settings.screenshot_enabled) return false;
    // A clock stepped back to before the last attempt makes the next one due at once.
    if (last_shot_ms_ && now >= *last_shot_ms_ &&
        now - *last_shot_ms_ < settings.screenshot_interval * 1000) {
      return false;
    }
    last_shot_ms_ = now;

    std::string date = util::logical_date_of_secs(now / 1000, settings.start_of_day);
    bool all_monitors = settings.screenshot_scope == "all_monitors";
    auto fresh = sample_window();
    if (!fresh || fresh->privacy != WindowPrivacy::Public) return false;
    std::string fresh_domain;
    if (domain_rule || settings.web_capture_enabled) {
      if (auto page = capture_browser_url(*probes_.windows, *probes_.fields, false)) {
        fresh_domain = page->domain;
      }
    }
    // A domain rule cannot be tested on a page that cannot be read (a browser started without
    // its accessibility tree): such a window might show an excluded site.
    if (domain_rule && fresh_domain.empty() && is_supported_browser(fresh->window.app)) {
      return false;
    }
    if (excludes_.is_excluded(fresh->window.app, fresh->window.title, fresh_domain)) return false;

    auto rows = capture_screenshots(*probes_.screen, data_dir_, date, now, all_monitors,
                                    fresh->window.app, fresh->window.title, fresh->window.handle);
    if (rows.empty()) return false;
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

  // The buckets of this computer's kept name, fixed for the run.
  void take_bucket_ids(sqlite::Connection& conn) {
    auto device = storage::own_device_name(conn);
    if (!device) {
      log::warn(kRunnerLogTarget,
                fmt::format("the device name could not be kept: {}", device.error().detail));
      device = util::device_name();
    }
    window_bucket_ = storage::collector_bucket_id(storage::BucketKind::Window, *device);
    afk_bucket_ = storage::collector_bucket_id(storage::BucketKind::Afk, *device);
    web_bucket_ = storage::collector_bucket_id(storage::BucketKind::Web, *device);
  }

  const app::App& app_;
  std::shared_ptr<app::Db> db_;
  platform::Probes probes_;
  platform::Timing timing_;
  std::filesystem::path data_dir_;
  std::string window_bucket_;
  std::string afk_bucket_;
  std::string web_bucket_;
  std::shared_ptr<platform::InputCounts> counts_ = std::make_shared<platform::InputCounts>();
  InputCounting input_{app_, probes_.input, counts_};
  ExcludeCache excludes_;
  WindowPrivacyMemory privacy_;
  std::optional<int64_t> last_shot_ms_;
  int64_t last_flush_ms_ = 0;
  int64_t last_notice_ms_ = 0;
  uint64_t seq_ = 0;
  uint32_t interval_ = 5;
  bool idle_unknown_logged_ = false;
  // Time spent waiting for the database lock since the last sample.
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
  Collector collector(*deps.app, deps.db, *probes, deps.timing, deps.app->data_dir());
  if (stop.stop_requested()) return;
  collector.start();
  // A tick that throws is logged; the next one runs as usual.
  do {
    runtime::run_guarded("collector tick", [&] { collector.tick(); });
  } while (deps.timing.collector_sleep(stop, std::chrono::seconds(collector.interval())));
}

}  // namespace km::collectors
