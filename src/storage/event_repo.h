// The events table: timed records of one bucket each, written by the collector as heartbeats
// and read by range for the views, the reports and sync.
//
// Free functions over the open connection; the caller holds the Db lock for the whole call and
// decides on transactions. Times are Unix seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/sqlite.h"

namespace km::storage {

struct StoredEvent {
  int64_t id = 0;
  int64_t starttime = 0;
  int64_t endtime = 0;
  std::string data;
  bool operator==(const StoredEvent&) const = default;
};

struct EventSpan {
  int64_t starttime = 0;
  int64_t endtime = 0;
  bool operator==(const EventSpan&) const = default;
};

// The form in which a heartbeat stores and compares data: compact JSON with every object's
// members in ascending byte order of their keys, so equal values are byte-equal; a text that is
// not one JSON value is returned unchanged.
std::string canonical_event_data(std::string_view data);

// The earliest start of an event of these buckets; none when they hold none.
Result<std::optional<int64_t>> first_event_start(sqlite::Connection& conn,
                                                 std::span<const std::string> bucket_ids);

// The latest end of an event of these buckets; none when they hold none.
Result<std::optional<int64_t>> latest_event_end(sqlite::Connection& conn,
                                                std::span<const std::string> bucket_ids);

// The bucket's event with the greatest start (the newest inserted among equal starts).
Result<std::optional<StoredEvent>> last_event(sqlite::Connection& conn, std::string_view bucket_id);

// Merges a sample into the bucket: extends the newest event begun by the sample's timestamp
// when its data equals the sample's canonical data and the sample begins no more than
// pulse_time seconds after its end; otherwise inserts [timestamp, timestamp + duration]. Events
// that begin after the sample (written while the clock was ahead) take no part, so a clock
// stepped back costs at most the overlap.
Result<void> insert_heartbeat(sqlite::Connection& conn, std::string_view bucket_id,
                              int64_t timestamp, int64_t duration, std::string_view data,
                              int64_t pulse_time);

// The bucket's events overlapping the open interval (range_start, range_end), whole (not clipped),
// ascending by start. Its cost follows the events near the range, not the bucket's history.
Result<std::vector<StoredEvent>> events_in_range(sqlite::Connection& conn,
                                                 std::string_view bucket_id, int64_t range_start,
                                                 int64_t range_end);

// Inserts one event under a fresh id.
Result<void> insert_event(sqlite::Connection& conn, std::string_view bucket_id, int64_t starttime,
                          int64_t endtime, std::string_view data);

// Inserts many events through one statement prepared once, for the writers that add a whole
// file or a peer's day inside one transaction. It borrows the connection: the caller holds the
// Db lock for its whole life.
class EventInserter {
 public:
  static Result<EventInserter> prepare(sqlite::Connection& conn);

  // Inserts one event under a fresh id.
  Result<void> insert(std::string_view bucket_id, int64_t starttime, int64_t endtime,
                      std::string_view data);

 private:
  explicit EventInserter(sqlite::Statement insert) : insert_(std::move(insert)) {}
  sqlite::Statement insert_;
};

// The same for events that bring their own ids (an import of an export): true when the event
// was written, false when its id was taken already (nothing is written then).
class IdKeepingEventInserter {
 public:
  static Result<IdKeepingEventInserter> prepare(sqlite::Connection& conn);

  Result<bool> insert(int64_t id, std::string_view bucket_id, int64_t starttime, int64_t endtime,
                      std::string_view data);

 private:
  IdKeepingEventInserter(sqlite::Connection& conn, sqlite::Statement insert)
      : conn_(&conn), insert_(std::move(insert)) {}
  sqlite::Connection* conn_;
  sqlite::Statement insert_;
};

// Reads the bucket's events by their start through two statements prepared once, for a writer
// that asks once per event of a file. A visitor returns false to stop early; at most `limit`
// events are visited.
class EventsByStart {
 public:
  using Visitor = std::function<bool(const StoredEvent&)>;
  static Result<EventsByStart> prepare(sqlite::Connection& conn);

  // The events that start in [from, to], ascending by start.
  Result<void> starting_in(std::string_view bucket_id, int64_t from, int64_t to, int64_t limit,
                           const Visitor& visitor);
  // The events that start before `to`, the latest first.
  Result<void> starting_before(std::string_view bucket_id, int64_t to, int64_t limit,
                               const Visitor& visitor);

 private:
  EventsByStart(sqlite::Statement forward, sqlite::Statement backward)
      : forward_(std::move(forward)), backward_(std::move(backward)) {}
  sqlite::Statement forward_;
  sqlite::Statement backward_;
};

// Deletes the bucket's events that start in [from, to), whatever their end.
Result<void> delete_events_starting_in(sqlite::Connection& conn, std::string_view bucket_id,
                                       int64_t from, int64_t to);

// Ends at `at` the bucket's events that begin before it and end after it.
Result<void> end_events_crossing(sqlite::Connection& conn, std::string_view bucket_id, int64_t at);

// Every event of the bucket in insertion order.
Result<std::vector<StoredEvent>> events_of_bucket(sqlite::Connection& conn,
                                                  std::string_view bucket_id);

// The spans of the events of the listed buckets that overlap (from, to); an absent bound is
// open. An empty list reads nothing.
Result<std::vector<EventSpan>> overlapping_event_spans(sqlite::Connection& conn,
                                                       std::optional<int64_t> from,
                                                       std::optional<int64_t> to,
                                                       std::span<const std::string> bucket_ids);

// Cuts [from, to) out of the events (of the listed buckets, or of all when no list is given):
// events inside are deleted, crossing ones shortened, one spanning the range split in two.
// Returns how many events were touched. At least one bound is required, and from < to.
Result<int64_t> trim_events_range(sqlite::Connection& conn, std::optional<int64_t> from,
                                  std::optional<int64_t> to,
                                  std::optional<std::span<const std::string>> bucket_ids);

// Deletes every event; the buckets stay.
Result<int64_t> delete_all_events(sqlite::Connection& conn);

// The read index that keeps range queries independent of history length. Created at open when
// missing; it is not part of the numbered schema.
Result<void> ensure_event_indexes(sqlite::Connection& conn);

}  // namespace km::storage
