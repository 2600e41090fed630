#include "storage/deletion_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include "storage/bucket_ids.h"
#include "storage/own_device.h"
#include "storage/settings_repo.h"
#include "util/json_parse.h"
#include "util/log.h"
#include "util/time.h"

namespace km::storage {
namespace {

constexpr const char* kDeletionLogTarget = "km::storage::deletion_log";
// Where an older version kept the latest end of the records a deletion of everything removed.
constexpr std::string_view kLegacyClearedThroughKey = "sync_cleared_through";

int64_t start_of(const Deletion& d) { return d.from.value_or(std::numeric_limits<int64_t>::min()); }

// Whether `outer` took everything `inner` did.
bool holds(const Deletion& outer, const Deletion& inner) {
  return start_of(outer) <= start_of(inner) && outer.to >= inner.to &&
         std::ranges::includes(outer.buckets, inner.buckets);
}

Result<int64_t> read_int(const nlohmann::json& value, std::string_view name) {
  if (!value.is_number_integer()) return fail_other(fmt::format("`{}` is not an integer", name));
  return value.get<int64_t>();
}

Result<Deletion> deletion_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail_other("a deletion is not an object");
  Deletion d;
  auto buckets = value.find("buckets");
  if (buckets == value.end() || !buckets->is_array()) {
    return fail_other("a deletion names no buckets");
  }
  for (const auto& id : *buckets) {
    if (!id.is_string()) return fail_other("a deletion's bucket is not a text");
    d.buckets.push_back(id.get<std::string>());
  }
  std::ranges::sort(d.buckets);
  if (auto from = value.find("from"); from != value.end() && !from->is_null()) {
    auto read = read_int(*from, "from");
    if (!read) return fail(read.error());
    d.from = *read;
  }
  auto to = value.find("to");
  if (to == value.end()) return fail_other("a deletion has no `to`");
  auto end = read_int(*to, "to");
  if (!end) return fail(end.error());
  d.to = *end;
  auto at = value.find("at");
  if (at == value.end() || !at->is_string()) return fail_other("a deletion has no `at`");
  auto when = util::parse_rfc3339_secs(at->get<std::string>());
  if (!when) return fail(when.error());
  d.at = *when;
  return d;
}

// The deletion an older version kept as a mark.
Result<std::optional<Deletion>> cleared_through_mark(sqlite::Connection& conn) {
  auto stored = get_setting(conn, kLegacyClearedThroughKey);
  if (!stored) return fail(stored.error());
  if (!*stored || (*stored)->empty()) return std::optional<Deletion>();
  int64_t value = 0;
  const auto [end, error] =
      std::from_chars((*stored)->data(), (*stored)->data() + (*stored)->size(), value);
  // An unreadable mark keeps back every record a take-back could add.
  if (error != std::errc() || end != (*stored)->data() + (*stored)->size()) {
    value = std::numeric_limits<int64_t>::max();
  }
  auto buckets = own_collector_buckets(conn);
  if (!buckets) return fail(buckets.error());
  return std::optional(Deletion{std::move(*buckets), std::nullopt, value, value});
}

// What the setting holds; an error when it does not read.
Result<std::vector<Deletion>> stored_deletions(sqlite::Connection& conn) {
  auto stored = get_setting(conn, kDeletionsKey);
  if (!stored) return fail(stored.error());
  if (!*stored) return std::vector<Deletion>();
  auto value = nlohmann::json::parse(**stored, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail_other("the kept deletions are not JSON");
  return deletions_from_json(value);
}

}  // namespace

std::optional<Deletion> deletion_of(std::vector<std::string> buckets,
                                    std::span<const EventSpan> removed, bool open_start,
                                    int64_t at) {
  std::optional<Deletion> d;
  for (const EventSpan& span : removed) {
    if (span.endtime <= span.starttime) continue;
    if (!d) {
      d = Deletion{{}, span.starttime, span.endtime, at};
      continue;
    }
    d->from = std::min(*d->from, span.starttime);
    d->to = std::max(d->to, span.endtime);
  }
  if (!d) return d;
  std::ranges::sort(buckets);
  d->buckets = std::move(buckets);
  if (open_start) d->from.reset();
  return d;
}

Result<std::vector<std::string>> own_collector_buckets(sqlite::Connection& conn) {
  auto device = own_device_name(conn);
  if (!device) return fail(device.error());
  std::vector<std::string> ids;
  for (BucketKind kind : kBucketKinds) ids.push_back(collector_bucket_id(kind, *device));
  std::ranges::sort(ids);
  return ids;
}

Result<std::vector<Deletion>> read_deletions(sqlite::Connection& conn) {
  auto deletions = stored_deletions(conn);
  if (!deletions) return fail(deletions.error());
  auto mark = cleared_through_mark(conn);
  if (!mark) return fail(mark.error());
  if (*mark) deletions->insert(deletions->begin(), std::move(**mark));
  return deletions;
}

Result<void> note_deletions(sqlite::Connection& conn, std::span<const Deletion> added) {
  if (added.empty()) return {};
  auto kept = stored_deletions(conn);
  if (!kept) {
    // Written by nothing but this: a value that does not read cannot be kept beside new ones.
    log::warn(kDeletionLogTarget,
              fmt::format("the kept deletions are replaced: {}", app_error_message(kept.error())));
    kept = std::vector<Deletion>();
  }
  for (const Deletion& d : added) {
    if (std::ranges::any_of(*kept, [&](const Deletion& k) { return holds(k, d); })) continue;
    std::erase_if(*kept, [&](const Deletion& k) { return holds(d, k); });
    kept->push_back(d);
  }
  auto text = util::dump_json(deletions_to_json(*kept));
  if (!text) return fail(text.error());
  return set_setting(conn, kDeletionsKey, *text);
}

nlohmann::json deletions_to_json(std::span<const Deletion> deletions) {
  nlohmann::json list = nlohmann::json::array();
  for (const Deletion& d : deletions) {
    list.push_back({{"buckets", d.buckets},
                    {"from", d.from ? nlohmann::json(*d.from) : nlohmann::json(nullptr)},
                    {"to", d.to},
                    {"at", util::rfc3339_from_secs(d.at)}});
  }
  return list;
}

Result<std::vector<Deletion>> deletions_from_json(const nlohmann::json& value) {
  if (!value.is_array()) return fail_other("the deletions are not a list");
  std::vector<Deletion> deletions;
  for (const auto& element : value) {
    auto d = deletion_from_json(element);
    if (!d) return fail(d.error());
    deletions.push_back(std::move(*d));
  }
  return deletions;
}

std::vector<EventSpan> deleted_stretches(std::span<const Deletion> deletions,
                                         std::string_view bucket) {
  std::vector<EventSpan> stretches;
  for (const Deletion& d : deletions) {
    if (std::ranges::binary_search(d.buckets, bucket)) stretches.push_back({start_of(d), d.to});
  }
  std::ranges::sort(stretches, {}, &EventSpan::starttime);
  return stretches;
}

}  // namespace km::storage
