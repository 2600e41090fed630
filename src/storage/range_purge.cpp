#include "storage/range_purge.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <atomic>
#include <charconv>
#include <limits>
#include <set>
#include <system_error>

#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/columns.h"
#include "storage/deletion_log.h"
#include "storage/dirty_days.h"
#include "storage/event_repo.h"
#include "storage/input_metrics_repo.h"
#include "storage/own_device.h"
#include "storage/report_repo.h"
#include "storage/settings_repo.h"
#include "storage/timer_repo.h"
#include "util/civil_date.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/time.h"

namespace km::storage {
namespace {

namespace fs = std::filesystem;

std::atomic<uint64_t>& removal_count() {
  static std::atomic<uint64_t> count{0};
  return count;
}

constexpr int64_t kEarliestMs = std::numeric_limits<int64_t>::min();
constexpr int64_t kLatestMs = std::numeric_limits<int64_t>::max();
constexpr size_t kMaxDayKeys = 3661;
constexpr const char* kLogTarget = "km::storage::range_purge";

// The removal failed for a reason other than the file (or a folder on its way) being absent.
bool is_real_failure(const std::error_code& error) {
  return error && error != std::errc::no_such_file_or_directory &&
         error != std::errc::not_a_directory;
}

// Removes a file. A folder at that place is a failure, never removed: the purge removes files
// only.
std::error_code remove_file(const fs::path& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error) return error;
  if (fs::is_directory(status)) return std::make_error_code(std::errc::is_a_directory);
  fs::remove(path, error);
  return error;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The joined path, when after normalisation it lies strictly inside the screenshots folder.
std::optional<fs::path> screenshot_file_path(const fs::path& data_dir, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  const fs::path root = (data_dir / "screenshots").lexically_normal();
  const fs::path target = (data_dir / path).lexically_normal();
  const fs::path relative = target.lexically_relative(root);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
  return target;
}

int64_t to_millis(std::optional<int64_t> secs, int64_t open) {
  return secs ? saturating_mul(*secs, 1000) : open;
}

// The spans of this device's events in the range, each clipped to it, read before they change.
Result<std::vector<EventSpan>> clipped_spans(sqlite::Connection& conn, std::optional<int64_t> from,
                                             std::optional<int64_t> to,
                                             std::span<const std::string> own_ids) {
  auto spans = overlapping_event_spans(conn, from, to, own_ids);
  if (!spans) return fail(spans.error());
  for (EventSpan& span : *spans) {
    if (from && span.starttime < *from) span.starttime = *from;
    if (to && *to < span.endtime) span.endtime = *to;
  }
  return spans;
}

// The day keys the spans touch.
std::vector<std::string> days_of_spans(std::span<const EventSpan> spans,
                                       std::string_view start_of_day) {
  std::set<std::string> keys;
  for (const EventSpan& span : spans) {
    for (auto& key : day_keys_between(span.starttime, span.endtime, start_of_day)) {
      keys.insert(std::move(key));
    }
  }
  return std::vector<std::string>(keys.begin(), keys.end());
}

// What a deletion of every record takes of this device's: from its first record to its last.
Result<std::optional<Deletion>> deletion_of_everything(sqlite::Connection& conn, int64_t at) {
  auto own = own_bucket_ids(conn);
  if (!own) return fail(own.error());
  auto first = first_event_start(conn, *own);
  if (!first) return fail(first.error());
  auto latest = latest_event_end(conn, *own);
  if (!latest) return fail(latest.error());
  if (!*first || !*latest) return std::optional<Deletion>();
  auto buckets = own_collector_buckets(conn);
  if (!buckets) return fail(buckets.error());
  const EventSpan all{**first, **latest};
  return deletion_of(std::move(*buckets), std::span(&all, 1), false, at);
}

}  // namespace

std::vector<std::string> report_dates_in_range(std::span<const std::string> dates,
                                               std::optional<int64_t> from,
                                               std::optional<int64_t> to,
                                               std::string_view start_of_day) {
  std::vector<std::string> kept;
  for (const std::string& date : dates) {
    auto bounds = util::logical_day_bounds(date, start_of_day);
    if (!bounds) continue;
    if ((!to || bounds->first < *to) && (!from || bounds->second > *from)) kept.push_back(date);
  }
  return kept;
}

Result<void> delete_report_files(const fs::path& data_dir, std::span<const std::string> dates) {
  std::vector<std::string> failures;
  for (const std::string& date : dates) {
    // Only a date becomes a file name: any other stored text could name a path elsewhere.
    if (!util::parse_date(date)) continue;
    const fs::path file = data_dir / "reports" / (date + ".md");
    if (auto error = remove_file(file); is_real_failure(error)) {
      failures.push_back(fmt::format("{}: {}", file.string(), error.message()));
    }
  }
  if (failures.empty()) return {};
  return fail_other(fmt::format(
      "日報 Markdown の削除に失敗しました（DB は未削除のまま・再実行で再試行できます）: {}",
      fmt::join(failures, "; ")));
}

Result<void> delete_screenshot_files(const fs::path& data_dir,
                                     std::span<const ScreenshotRecord> rows) {
  for (const ScreenshotRecord& row : rows) {
    auto file = screenshot_file_path(data_dir, row.path);
    if (!file) {
      log::warn(kLogTarget, fmt::format("screenshot path outside the screenshots folder left "
                                        "alone: {}",
                                        quoted(row.path)));
      continue;
    }
    if (auto error = remove_file(*file); is_real_failure(error)) {
      return fail_other(fmt::format("screenshot file remove failed {}: {}", quoted(file->string()),
                                    error.message()));
    }
  }
  return {};
}

std::vector<std::string> day_keys_between(int64_t start, int64_t end,
                                          std::string_view start_of_day) {
  if (start >= end) return {};
  std::string first = util::logical_date_of_secs(start, start_of_day);
  std::string last = util::logical_date_of_secs(end - 1, start_of_day);
  auto first_date = util::parse_date(first);
  auto last_date = util::parse_date(last);
  if (!first_date || !last_date) {
    std::vector<std::string> keys{first};
    if (last != first) keys.push_back(std::move(last));
    return keys;
  }
  std::vector<std::string> keys;
  std::optional<util::CivilDate> day = *first_date;
  while (day && *day <= *last_date && keys.size() < kMaxDayKeys) {
    keys.push_back(util::format_date(*day));
    day = util::next_date(*day);
  }
  return keys;
}

Result<std::vector<std::string>> own_bucket_ids(sqlite::Connection& conn) {
  auto buckets = list_buckets(conn);
  if (!buckets) return fail(buckets.error());
  auto device = own_device_name(conn);
  if (!device) return fail(device.error());
  std::vector<std::string> ids;
  for (Bucket& bucket : *buckets) {
    if (storage::device_of_bucket(bucket.id, bucket.type) == *device)
      ids.push_back(std::move(bucket.id));
  }
  return ids;
}

Result<bool> holds_records_before(sqlite::Connection& conn, int64_t to,
                                  std::string_view start_of_day) {
  auto exists = [&](std::string_view sql, const auto&... args) -> Result<bool> {
    auto stmt = conn.query(sql, args...);
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    return *row;
  };
  const int64_t to_ms = to_millis(to, kLatestMs);
  const std::pair<std::string_view, int64_t> checks[] = {
      {"SELECT 1 FROM screenshots WHERE captured_at < ?1 LIMIT 1", to_ms},
      {"SELECT 1 FROM input_metrics WHERE started_at < ?1 LIMIT 1", to_ms},
      {"SELECT 1 FROM timer_sessions WHERE start < ?1 LIMIT 1", to},
  };
  for (const auto& [sql, bound] : checks) {
    auto found = exists(sql, bound);
    if (!found || *found) return found;
  }
  auto own = own_bucket_ids(conn);
  if (!own) return fail(own.error());
  for (const std::string& bucket : *own) {
    auto found =
        exists("SELECT 1 FROM events WHERE bucket_id = ?1 AND starttime < ?2 LIMIT 1", bucket, to);
    if (!found || *found) return found;
  }
  auto dates = list_report_dates_in_db(conn);
  if (!dates) return fail(dates.error());
  return !report_dates_in_range(*dates, std::nullopt, to, start_of_day).empty();
}

uint64_t data_removal_count() { return removal_count().load(); }

Result<int64_t> delete_range(sqlite::Connection& conn, const fs::path& data_dir,
                             std::optional<int64_t> from, std::optional<int64_t> to, bool all) {
  if (!all) {
    if (!from && !to) {
      return fail_other("範囲削除には from または to が必要です（全件削除は delete_all を使用）");
    }
    if (from && to && *from >= *to) {
      return fail_other("範囲削除の from は to より前である必要があります（from >= to は不正）");
    }
  }
  auto start_of_day = start_of_day_setting(conn);
  if (!start_of_day) return fail(start_of_day.error());
  auto sync_on = setting_is_true(conn, "sync_enabled");
  if (!sync_on) return fail(sync_on.error());

  auto dates = list_report_dates_in_db(conn);
  if (!dates) return fail(dates.error());
  if (!all) *dates = report_dates_in_range(*dates, from, to, *start_of_day);
  if (auto removed = delete_report_files(data_dir, *dates); !removed) return fail(removed.error());

  const int64_t from_ms = all ? kEarliestMs : to_millis(from, kEarliestMs);
  const int64_t to_ms = all ? kLatestMs : to_millis(to, kLatestMs);
  auto shots = screenshots_in_range(conn, from_ms, to_ms);
  if (!shots) return fail(shots.error());
  if (auto removed = delete_screenshot_files(data_dir, *shots); !removed) {
    return fail(removed.error());
  }

  // Counted also when the removal fails part-way: counting once too often only costs a reader
  // a fresh look.
  ++removal_count();
  return sqlite::in_transaction(conn, [&]() -> Result<int64_t> {
    Result<int64_t> events;
    std::vector<std::string> dirty_days;
    // Kept whatever the state of sync: a take-back of this device's documents from the sync
    // folder, now or after sync is switched on, must not bring back what goes now.
    std::optional<Deletion> deletion;
    const int64_t at = util::system_clock().now_secs();
    if (all) {
      auto everything = deletion_of_everything(conn, at);
      if (!everything) return fail(everything.error());
      deletion = std::move(*everything);
      events = delete_all_events(conn);
    } else {
      auto own = own_bucket_ids(conn);
      if (!own) return fail(own.error());
      auto spans = clipped_spans(conn, from, to, *own);
      if (!spans) return fail(spans.error());
      if (*sync_on) dirty_days = days_of_spans(*spans, *start_of_day);
      auto buckets = own_collector_buckets(conn);
      if (!buckets) return fail(buckets.error());
      deletion = deletion_of(std::move(*buckets), *spans, !from, at);
      events = trim_events_range(conn, from, to, std::span<const std::string>(*own));
    }
    if (deletion) {
      if (auto noted = note_deletions(conn, std::span(&*deletion, 1)); !noted) {
        return fail(noted.error());
      }
    }
    if (!events) return events;
    if (auto deleted = delete_daily_reports(conn, *dates); !deleted) return fail(deleted.error());

    Result<int64_t> deleted;
    if (all) {
      deleted = delete_all_screenshots(conn);
      if (deleted) deleted = delete_all_input_metrics(conn);
      if (deleted) deleted = delete_all_timer_sessions(conn);
    } else {
      deleted = delete_screenshots_range(conn, from_ms, to_ms);
      if (deleted) deleted = delete_input_metrics_range(conn, from_ms, to_ms);
      if (deleted) deleted = delete_timer_sessions_range(conn, from, to);
    }
    if (!deleted) return fail(deleted.error());

    // Marked before COMMIT: the purge and its republication happen together or not at all.
    if (!dirty_days.empty()) {
      if (auto marked = storage::mark_dirty_days(conn, dirty_days); !marked) {
        return fail(marked.error());
      }
    }
    return events;
  });
}

}  // namespace km::storage
