#include "sync/day_doc.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "storage/bucket_ids.h"
#include "storage/own_device.h"
#include "storage/settings_repo.h"
#include "sync/folder.h"
#include "sync/json_value.h"
#include "util/civil_date.h"
#include "util/json_parse.h"
#include "util/json_reader.h"
#include "util/log.h"
#include "util/time.h"
#include "util/unicode_text.h"

namespace km::sync {
namespace {

using OrderedJson = nlohmann::ordered_json;
using util::FieldSpec;
using util::RecordShape;

constexpr std::array<FieldSpec, 3> kEventFields = {
    {{"timestamp", true}, {"duration", true}, {"data", true}}};
constexpr std::array<FieldSpec, 4> kBucketFields = {
    {{"id", true}, {"type", true}, {"created", true}, {"events", true}}};
constexpr std::array<FieldSpec, 9> kDocFields = {{{"schema", true},
                                                  {"device", true},
                                                  {"date", true},
                                                  {"exported_at", true},
                                                  {"label", false},
                                                  {"range_from", false},
                                                  {"range_to", false},
                                                  {"buckets", true},
                                                  {"deletions", false}}};

Result<double> read_number(const OrderedJson& value) {
  if (!value.is_number()) return fail(util::invalid_type(value, "f64"));
  return value.get<double>();
}

Result<std::optional<std::string>> read_optional_string(const OrderedJson& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = util::read_string(value);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<int64_t>> read_optional_i64(const OrderedJson& value) {
  if (value.is_null()) return std::optional<int64_t>();
  auto number = util::read_i64(value);
  if (!number) return fail(number.error());
  return std::optional<int64_t>(*number);
}

Result<SyncEvent> read_event(const OrderedJson& value) {
  SyncEvent event;
  auto read = util::read_record(
      value, RecordShape{"SyncEvent", kEventFields, 3}, [&](size_t i, const OrderedJson& v) {
        switch (i) {
          case 0:
            return util::store_into(event.timestamp, util::read_string(v));
          case 1:
            return util::store_into(event.duration, read_number(v));
          default:
            event.data = to_sorted_json(v);
            return Result<void>();
        }
      });
  if (!read) return fail(read.error());
  return event;
}

Result<SyncBucket> read_bucket(const OrderedJson& value) {
  SyncBucket bucket;
  auto read = util::read_record(
      value, RecordShape{"SyncBucket", kBucketFields, 4}, [&](size_t i, const OrderedJson& v) {
        switch (i) {
          case 0:
            return util::store_into(bucket.id, util::read_string(v));
          case 1:
            return util::store_into(bucket.type, util::read_string(v));
          case 2:
            return util::store_into(bucket.created, util::read_string(v));
          default:
            return util::store_into(bucket.events, util::read_list<SyncEvent>(v, read_event));
        }
      });
  if (!read) return fail(read.error());
  return bucket;
}

Result<std::map<std::string, SyncBucket>> read_buckets(const OrderedJson& value) {
  if (!value.is_object()) return fail(util::invalid_type(value, "a map"));
  std::map<std::string, SyncBucket> buckets;
  for (const auto& [id, member] : value.items()) {
    auto bucket = read_bucket(member);
    if (!bucket) return fail(bucket.error());
    buckets.insert_or_assign(id, std::move(*bucket));
  }
  return buckets;
}

OrderedJson event_json(const SyncEvent& event) {
  OrderedJson json = OrderedJson::object();
  json["timestamp"] = event.timestamp;
  json["duration"] = event.duration;
  json["data"] = OrderedJson(event.data);
  return json;
}

}  // namespace

std::vector<storage::Bucket> keep_own_buckets(const std::vector<storage::Bucket>& buckets,
                                              std::string_view device) {
  std::vector<storage::Bucket> own;
  for (const auto& bucket : buckets) {
    if (storage::device_of_bucket(bucket.id, bucket.type) == device) own.push_back(bucket);
  }
  return own;
}

std::vector<SyncEvent> to_sync_events(const std::vector<storage::StoredEvent>& rows,
                                      int64_t day_start, int64_t day_end) {
  std::vector<SyncEvent> events;
  events.reserve(rows.size());
  for (const auto& row : rows) {
    const int64_t start = std::max(row.starttime, day_start);
    const int64_t end = std::min(row.endtime, day_end);
    auto data = nlohmann::json::parse(row.data, nullptr, /*allow_exceptions=*/false);
    if (data.is_discarded()) data = nullptr;
    events.push_back(
        {util::rfc3339_from_secs(start), static_cast<double>(end - start), std::move(data)});
  }
  return events;
}

Result<std::string> serialize_sync_doc(const SyncDoc& doc) {
  OrderedJson json = OrderedJson::object();
  json["schema"] = doc.schema;
  json["device"] = doc.device;
  json["date"] = doc.date;
  json["exported_at"] = doc.exported_at;
  json["label"] = doc.label ? OrderedJson(*doc.label) : OrderedJson(nullptr);
  json["range_from"] = doc.range_from ? OrderedJson(*doc.range_from) : OrderedJson(nullptr);
  json["range_to"] = doc.range_to ? OrderedJson(*doc.range_to) : OrderedJson(nullptr);
  OrderedJson buckets = OrderedJson::object();
  for (const auto& [id, bucket] : doc.buckets) {
    OrderedJson entry = OrderedJson::object();
    entry["id"] = bucket.id;
    entry["type"] = bucket.type;
    entry["created"] = bucket.created;
    OrderedJson events = OrderedJson::array();
    for (const auto& event : bucket.events) events.push_back(event_json(event));
    entry["events"] = std::move(events);
    buckets[id] = std::move(entry);
  }
  json["buckets"] = std::move(buckets);
  if (!doc.deletions.empty()) {
    json["deletions"] = OrderedJson(storage::deletions_to_json(doc.deletions));
  }
  return util::dump_json_indented(json);
}

Result<SyncDoc> parse_sync_doc(std::string_view text) {
  SyncDoc doc;
  auto read = util::read_record_text(
      text, RecordShape{"SyncDoc", kDocFields, 8}, [&](size_t i, const OrderedJson& v) {
        switch (i) {
          case 0:
            return util::store_into(doc.schema, util::read_string(v));
          case 1:
            return util::store_into(doc.device, util::read_string(v));
          case 2:
            return util::store_into(doc.date, util::read_string(v));
          case 3:
            return util::store_into(doc.exported_at, util::read_string(v));
          case 4:
            return util::store_into(doc.label, read_optional_string(v));
          case 5:
            return util::store_into(doc.range_from, read_optional_i64(v));
          case 6:
            return util::store_into(doc.range_to, read_optional_i64(v));
          case 7:
            return util::store_into(doc.buckets, read_buckets(v));
          default:
            if (v.is_null()) return Result<void>();
            return util::store_into(doc.deletions, storage::deletions_from_json(to_sorted_json(v)));
        }
      });
  if (!read) return fail(read.error());
  return doc;
}

std::optional<std::string> clean_label(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  std::string_view trimmed = util::trim_unicode_whitespace(*stored);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

namespace {

// The deletion log the documents carry; one that does not read is left out (and logged), so
// that it stops no pass.
Result<std::vector<storage::Deletion>> carried_deletions(sqlite::Connection& conn) {
  auto deletions = storage::read_deletions(conn);
  if (deletions) return deletions;
  if (deletions.error().kind == ErrorKind::Db) return fail(deletions.error());
  log::warn("kestrowmark_lib::sync::scheduler",
            fmt::format("sync: the documents carry no deletions: {}",
                        app_error_message(deletions.error())));
  return std::vector<storage::Deletion>();
}

// The document of one logical date of this device, unserialised.
Result<SyncDoc> day_doc_of(sqlite::Connection& conn, std::string_view device, std::string_view date,
                           std::string_view start_of_day, std::string_view now) {
  auto label = storage::get_setting(conn, "device_label");
  if (!label) return fail(label.error());
  auto bounds = util::logical_day_bounds(date, start_of_day);
  if (!bounds) return fail(bounds.error());
  auto [day_start, day_end] = *bounds;
  auto buckets = storage::list_buckets(conn);
  if (!buckets) return fail(buckets.error());

  auto deletions = carried_deletions(conn);
  if (!deletions) return fail(deletions.error());
  SyncDoc doc{std::string(kDayDocSchema), std::string(device), std::string(date), std::string(now),
              clean_label(*label),        day_start,           day_end,           {},
              std::move(*deletions)};
  for (auto& bucket : keep_own_buckets(*buckets, device)) {
    auto rows = storage::events_in_range(conn, bucket.id, day_start, day_end);
    if (!rows) return fail(rows.error());
    auto events = to_sync_events(*rows, day_start, day_end);
    std::string id = bucket.id;
    doc.buckets.emplace(std::move(id), SyncBucket{std::move(bucket.id), std::move(bucket.type),
                                                  std::move(bucket.created), std::move(events)});
  }
  return doc;
}

Result<SyncFile> to_sync_file(const SyncDoc& doc) {
  auto text = serialize_sync_doc(doc);
  if (!text) return fail(text.error());
  return SyncFile{fmt::format("{}/{}.json", doc.device, doc.date), std::move(*text)};
}

bool has_events(const SyncDoc& doc) {
  return std::ranges::any_of(doc.buckets,
                             [](const auto& entry) { return !entry.second.events.empty(); });
}

}  // namespace

Result<SyncFile> build_day_doc(sqlite::Connection& conn, std::string_view device,
                               std::string_view date, std::string_view start_of_day,
                               std::string_view now) {
  auto doc = day_doc_of(conn, device, date, start_of_day, now);
  if (!doc) return fail(doc.error());
  return to_sync_file(*doc);
}

std::vector<std::string> days_between(std::string_view after, std::string_view before,
                                      size_t limit) {
  std::vector<std::string> days;
  auto day = util::parse_date(after);
  if (!day || !is_day_key(after) || !is_day_key(before)) return days;
  while (days.size() < limit) {
    day = util::next_date(*day);
    if (!day) break;
    std::string key = util::format_date(*day);
    if (key >= before) break;
    days.push_back(std::move(key));
  }
  return days;
}

Result<std::vector<SyncFile>> build_export_docs(sqlite::Connection& conn,
                                                std::string_view start_of_day,
                                                std::string_view today, std::string_view yesterday,
                                                std::string_view now,
                                                const std::vector<std::string>& dirty_days,
                                                const std::vector<std::string>& unpublished_days) {
  auto device = storage::own_device_name(conn);
  if (!device) return fail(device.error());
  std::vector<std::string_view> days = {yesterday, today};
  const auto listed = [&](std::string_view day) {
    return std::ranges::find(days, day) != days.end();
  };
  std::vector<SyncFile> files;
  for (auto day : days) {
    auto file = build_day_doc(conn, *device, day, start_of_day, now);
    if (!file) return fail(file.error());
    files.push_back(std::move(*file));
  }
  for (const auto& day : unpublished_days) {
    if (listed(day)) continue;
    auto doc = day_doc_of(conn, *device, day, start_of_day, now);
    if (!doc) return fail(doc.error());
    // A day without records has nothing the others lack.
    if (!has_events(*doc)) continue;
    auto file = to_sync_file(*doc);
    if (!file) return fail(file.error());
    files.push_back(std::move(*file));
    days.push_back(day);
  }
  for (const auto& day : dirty_days) {
    if (listed(day)) continue;
    auto file = build_day_doc(conn, *device, day, start_of_day, now);
    if (!file) return fail(file.error());
    files.push_back(std::move(*file));
    days.push_back(day);
  }
  return files;
}

}  // namespace km::sync
