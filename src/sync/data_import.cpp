// The streaming reader of the export file: a SAX handler that walks the document's records and
// hands each event to the database as soon as its bucket is known.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <istream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "model/page_address.h"
#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/event_cover.h"
#include "storage/event_repo.h"
#include "storage/own_device.h"
#include "sync/data_export.h"
#include "sync/peer_import.h"
#include "util/atomic_file.h"
#include "util/device.h"
#include "util/file_read_buffer.h"
#include "util/json_parse.h"
#include "util/json_reader.h"
#include "util/saturating.h"
#include "util/time.h"
#include "util/unicode_text.h"
#include "util/user_file.h"
#include "util/user_path.h"

namespace km::sync {
namespace {

using Json = nlohmann::json;

struct PendingEvent {
  int64_t id = 0;
  std::string timestamp;
  double duration = 0;
  Json data;
};

// A page address in the file goes through the trimming the collector applies before it stores
// one: an export of an older version may still carry the query and fragment (search terms,
// session tokens) this version never keeps. An address the collector would not store at all
// goes; the page's domain and title stay.
void trim_address(Json& data) {
  if (!data.is_object()) return;
  auto address = data.find("url");
  if (address == data.end() || !address->is_string()) return;
  if (auto trimmed = model::normalize_url(address->get_ref<const std::string&>())) {
    *address = std::move(*trimmed);
  } else {
    data.erase(address);
  }
}

// Data are compared as values: an export writes the stored text re-laid out (a repeated key
// keeps its last value, spacing goes), so the file's form and the stored text may differ. A
// page event stored before addresses were trimmed compares by its trimmed address too.
bool same_data(const std::string& stored, const std::string& text, const Json& value,
               bool page_bucket) {
  if (stored == text) return true;
  Json parsed = Json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return false;
  if (page_bucket) trim_address(parsed);
  return parsed == value;
}

// Stored events compared with one event of the file. A bucket's events follow one another, so
// a few rows decide: the ones before it (which may reach into it) and those that start within
// it. The bounds keep a file of many overlapping events linear; such a file may then leave a
// copy, never lose an event.
constexpr int64_t kMaxEarlierEvents = 4;
constexpr int64_t kMaxComparedEvents = 256;

// Inserts the events of one file; one instance per import, inside its transaction.
class EventWriter {
 public:
  // own: this device's name; former: the names it went by before.
  EventWriter(sqlite::Connection& conn, storage::IdKeepingEventInserter insert,
              storage::EventInserter insert_fresh, storage::EventsByStart by_start, std::string own,
              std::vector<std::string> former)
      : conn_(conn),
        insert_(std::move(insert)),
        insert_fresh_(std::move(insert_fresh)),
        by_start_(std::move(by_start)),
        own_(std::move(own)),
        former_names_(std::move(former)) {}

  // Ensures the bucket the file's bucket goes into and returns its id: a bucket of a name this
  // device went by before goes into the same bucket of its current name (a file exported before
  // a rename), and what the old name's bucket holds counts as held there too.
  Result<std::string> bucket(const std::string& file_id, const std::string& type,
                             const std::string& created) {
    std::string id = file_id;
    former_bucket_.clear();
    const auto device = storage::device_of_bucket(file_id, type);
    const auto kind = storage::kind_of_type(type);
    if (device && kind && std::ranges::any_of(former_names_, [&](const std::string& name) {
          return util::same_device_name(name, *device);
        })) {
      id = storage::collector_bucket_id(*kind, own_);
      former_bucket_ = file_id;
    }
    auto normalised = import_created(created);
    if (!normalised) return fail(normalised.error());
    if (auto made = storage::ensure_bucket(conn_, id, type, *normalised); !made) {
      return fail(made.error());
    }
    // Into a bucket that held nothing (a fresh database) there is nothing to look for; nor
    // before its first event (the few the collectors wrote since the program was set up again).
    bucket_ = id;
    page_bucket_ = type == storage::kWebBucketType;
    bucket_held_events_ = false;
    latest_.clear();
    added_reach_.reset();
    if (!former_bucket_.empty()) {
      // Held in either bucket: every event is looked up.
      bucket_held_events_ = true;
      earliest_start_ = std::numeric_limits<int64_t>::min();
      return id;
    }
    auto first = by_start_.starting_in(id, std::numeric_limits<int64_t>::min(),
                                       std::numeric_limits<int64_t>::max(), 1,
                                       [&](const storage::StoredEvent& stored) {
                                         bucket_held_events_ = true;
                                         earliest_start_ = stored.starttime;
                                         return false;
                                       });
    if (!first) return fail(first.error());
    if (!bucket_held_events_) return id;
    // After its last start, what the lookup would find is the same few events each time.
    auto latest =
        by_start_.starting_before(id, std::numeric_limits<int64_t>::max(), kMaxEarlierEvents,
                                  [&](const storage::StoredEvent& stored) {
                                    latest_.push_back(stored);
                                    return true;
                                  });
    if (!latest) return fail(latest.error());
    return id;
  }

  // What the bucket already holds is not added twice, whatever its id: a device's records come
  // back from a peer under the peer's ids, and an event may since have grown, been cut in two by
  // a deletion or into days by a sync pass. Only the stretches of the event that no stored event
  // of equal data covers go in: the first keeps the event's id, or gets a fresh one when its id
  // is taken, the others get fresh ones. The count is of the rows inserted.
  Result<void> event(const std::string& bucket_id, PendingEvent& event) {
    auto start = util::parse_rfc3339_secs(event.timestamp);
    if (!start) return fail(start.error());
    const int64_t length = std::isfinite(event.duration) ? duration_secs(event.duration) : 0;
    const int64_t end = util::saturating_add(*start, length);
    if (page_bucket_) trim_address(event.data);
    std::string data;
    try {
      data = event.data.dump();
    } catch (const nlohmann::json::exception& error) {
      return fail(AppError::serialization(error.what()));
    }
    std::vector<storage::EventSpan> missing{{*start, end}};
    if (bucket_id != bucket_ || reaches_into_added(*start, end) ||
        (bucket_held_events_ && end >= earliest_start_)) {
      auto found = uncovered(bucket_id, *start, end, event.data, data);
      if (!found) return fail(found.error());
      missing = std::move(*found);
    }
    for (size_t i = 0; i < missing.size(); ++i) {
      const auto [from, to] = missing[i];
      bool written = false;
      if (i == 0) {
        auto kept = insert_.insert(event.id, bucket_id, from, to, data);
        if (!kept) return fail(kept.error());
        written = *kept;
      }
      if (!written) {
        if (auto inserted = insert_fresh_.insert(bucket_id, from, to, data); !inserted) {
          return inserted;
        }
      }
      ++inserted_;
      if (bucket_id == bucket_) added_reach_ = std::max(added_reach_.value_or(to), to);
    }
    return {};
  }

  int64_t inserted() const { return inserted_; }

 private:
  // The stretches of [start, end] that stored events of the bucket with equal data leave
  // uncovered, in order; none when they cover all of it. An event of no length is missing
  // unless one of them holds its moment.
  Result<std::vector<storage::EventSpan>> uncovered(const std::string& bucket_id, int64_t start,
                                                    int64_t end, const Json& value,
                                                    const std::string& data) {
    std::vector<storage::EventSpan> covering;
    auto collect = [&](const storage::StoredEvent& stored) {
      if (stored.endtime < start || stored.starttime > end) return;
      if (!same_data(stored.data, data, value, page_bucket_)) return;
      covering.push_back({stored.starttime, stored.endtime});
    };
    if (bucket_id == bucket_ && !latest_.empty() && start > latest_.front().starttime &&
        !reaches_into_added(start, end)) {
      for (const auto& stored : latest_) collect(stored);
      return missing_of(start, end, covering);
    }
    const std::string* ids[] = {&bucket_id, &former_bucket_};
    for (const std::string* id : ids) {
      if (id->empty() || (id == &former_bucket_ && bucket_id != bucket_)) continue;
      auto before = by_start_.starting_before(*id, start, kMaxEarlierEvents,
                                              [&](const storage::StoredEvent& stored) {
                                                collect(stored);
                                                return true;
                                              });
      if (!before) return fail(before.error());
      auto within = by_start_.starting_in(*id, start, end, kMaxComparedEvents,
                                          [&](const storage::StoredEvent& stored) {
                                            collect(stored);
                                            return true;
                                          });
      if (!within) return fail(within.error());
    }
    return missing_of(start, end, covering);
  }

  // Whether what the file added to the bucket so far may cover some of [start, end]: the
  // shortcuts above know only what the bucket held before the file, and a file may repeat its
  // own events.
  bool reaches_into_added(int64_t start, int64_t end) const {
    if (!added_reach_) return false;
    return start < *added_reach_ || (start == *added_reach_ && start == end);
  }

  static std::vector<storage::EventSpan> missing_of(int64_t start, int64_t end,
                                                    std::vector<storage::EventSpan>& covering) {
    std::ranges::sort(covering, {}, &storage::EventSpan::starttime);
    return storage::uncovered(covering, start, end, storage::EmptyRecords::Split);
  }

  sqlite::Connection& conn_;
  storage::IdKeepingEventInserter insert_;
  storage::EventInserter insert_fresh_;
  storage::EventsByStart by_start_;
  std::string bucket_;  // the bucket last ensured, and whether it held events before the file
  bool bucket_held_events_ = true;
  int64_t earliest_start_ = 0;                // of its events before the file
  std::vector<storage::StoredEvent> latest_;  // its last events by start before the file
  bool page_bucket_ = false;                  // the bucket last ensured holds browser pages
  std::optional<int64_t> added_reach_;        // the latest end the file added to it
  std::string own_;
  std::vector<std::string> former_names_;
  std::string former_bucket_;  // the former name's bucket the last ensured one maps, if any
  int64_t inserted_ = 0;
};

// Builds one free-form value from SAX calls, without recursion.
class ValueBuilder {
 public:
  explicit ValueBuilder(Json& root) : root_(root) {}
  bool done() const { return stack_.empty(); }
  size_t depth() const { return stack_.size(); }

  void scalar(Json value) { place(std::move(value)); }
  void open(Json container) { stack_.push_back(place(std::move(container))); }
  void close() { stack_.pop_back(); }
  void key(std::string key) { key_ = std::move(key); }

 private:
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json* top = stack_.back();
    if (top->is_object()) {
      Json& slot = (*top)[key_];
      slot = std::move(value);
      return &slot;
    }
    top->push_back(std::move(value));
    return &top->back();
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string key_;
};

enum class Kind { TopObject, TopArray, Buckets, Bucket, Events, Event, Skip, Data };

constexpr std::string_view kExportBucketFields[] = {"id", "type", "created", "events"};
constexpr std::string_view kExportEventFields[] = {"id", "timestamp", "duration", "data"};

struct Frame {
  Kind kind;
  bool positional = false;  // a record given as an array of its fields
  int field = -1;           // the member being read (-1: an unknown one, skipped)
  size_t elements = 0;      // elements seen so far in an array
  size_t skip_depth = 0;
};

class ExportReader : public nlohmann::json_sax<Json> {
 public:
  explicit ExportReader(EventWriter& writer) : writer_(writer), data_(event_.data) {}

  std::optional<AppError> error;

  bool null() override { return value(Json(nullptr)); }
  bool boolean(bool v) override { return value(Json(v)); }
  bool number_integer(number_integer_t v) override { return value(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
  bool string(string_t& v) override { return value(Json(std::move(v))); }
  bool binary(binary_t&) override { return refuse(AppError::serialization("unexpected binary")); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::Skip:
        return true;
      case Kind::Data:
        data_.key(name);
        return true;
      case Kind::TopObject:
        top.field = name == "buckets" ? 0 : -1;
        if (top.field == 0 && seen_buckets_) return duplicate(name);
        return true;
      case Kind::Buckets:
        return true;
      case Kind::Bucket:
        return member(top, name, kExportBucketFields, bucket_seen_);
      case Kind::Event:
        return member(top, name, kExportEventFields, event_seen_);
      default:
        return true;
    }
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    if (!error) error = AppError::serialization(ex.what());
    return false;
  }

  bool complete() const { return seen_buckets_; }

 private:
  template <size_t N>
  bool member(Frame& top, const std::string& name, const std::string_view (&fields)[N],
              std::array<bool, 4>& seen) {
    top.field = -1;
    for (size_t i = 0; i < N; ++i) {
      if (fields[i] != name) continue;
      if (seen[i]) return duplicate(name);
      seen[i] = true;
      top.field = static_cast<int>(i);
    }
    return true;
  }

  bool duplicate(const std::string& name) {
    return refuse(AppError::serialization(fmt::format("duplicate field `{}`", name)));
  }
  bool refuse(AppError why) {
    if (!error) error = std::move(why);
    return false;
  }
  bool wrong(const Json& found, std::string_view expected) {
    return refuse(util::invalid_type(util::Json(found), expected));
  }

  // The slot the next value fills, for positional records: the next element's field.
  int slot(Frame& top, size_t fields) {
    if (!top.positional) return top.field;
    const size_t index = top.elements++;
    if (index >= fields) return -2;
    return static_cast<int>(index);
  }

  bool value(Json v) {
    if (stack_.empty()) return wrong(v, "struct ExportDoc");
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::Skip:
        return true;
      case Kind::Data:
        data_.scalar(std::move(v));
        return true;
      case Kind::TopObject:
        return top.field == 0 ? wrong(v, "a map") : true;
      case Kind::TopArray:
        return top.elements++ == 0 ? wrong(v, "a map")
                                   : refuse(util::invalid_length(top.elements, "1 element"));
      case Kind::Buckets:
        return wrong(v, "struct ExportBucket");
      case Kind::Events:
        return wrong(v, "struct ExportEvent");
      case Kind::Bucket:
        return bucket_value(top, std::move(v));
      case Kind::Event:
        return event_value(top, std::move(v));
    }
    return true;
  }

  bool bucket_value(Frame& top, Json v) {
    const int field = slot(top, 4);
    if (field == -2) return refuse(util::invalid_length(top.elements, "fewer elements in array"));
    if (field < 0) return true;
    if (top.positional) bucket_seen_[field] = true;
    if (field == 3) return wrong(v, "a sequence");
    if (!v.is_string()) return wrong(v, "a string");
    std::string* target[] = {&bucket_id_, &bucket_type_, &bucket_created_};
    *target[field] = v.get<std::string>();
    return header_ready();
  }

  bool event_value(Frame& top, Json v) {
    const int field = slot(top, 4);
    if (field == -2) return refuse(util::invalid_length(top.elements, "fewer elements in array"));
    if (field < 0) return true;
    if (top.positional) event_seen_[field] = true;
    switch (field) {
      case 0:
        if (v.is_number_unsigned() &&
            v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          return refuse(util::invalid_value(fmt::format("integer `{}`", v.get<uint64_t>()), "i64"));
        }
        if (!v.is_number_integer()) return wrong(v, "i64");
        event_.id = v.get<int64_t>();
        return true;
      case 1:
        if (!v.is_string()) return wrong(v, "a string");
        event_.timestamp = v.get<std::string>();
        return true;
      case 2:
        if (!v.is_number()) return wrong(v, "f64");
        event_.duration = v.get<double>();
        return true;
      default:
        event_.data = std::move(v);
        return true;
    }
  }

  // Ensures the bucket once its id, type and created are known, then writes what waited.
  bool header_ready() {
    if (bucket_ready_ || !bucket_seen_[0] || !bucket_seen_[1] || !bucket_seen_[2]) return true;
    auto target = writer_.bucket(bucket_id_, bucket_type_, bucket_created_);
    if (!target) return refuse(target.error());
    bucket_id_ = std::move(*target);
    bucket_ready_ = true;
    for (auto& event : waiting_) {
      if (auto r = writer_.event(bucket_id_, event); !r) return refuse(r.error());
    }
    waiting_.clear();
    return true;
  }

  bool open(bool object) {
    const Json container = object ? Json::object() : Json::array();
    if (stack_.empty()) {
      stack_.push_back({object ? Kind::TopObject : Kind::TopArray});
      return true;
    }
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::Skip:
        ++top.skip_depth;
        return true;
      case Kind::Data:
        if (data_.depth() >= util::kJsonMaxDepth) {
          return refuse(AppError::serialization("recursion limit exceeded"));
        }
        data_.open(container);
        return true;
      case Kind::TopObject:
        if (top.field != 0) return skip();
        if (!object) return wrong(container, "a map");
        seen_buckets_ = true;
        stack_.push_back({Kind::Buckets});
        return true;
      case Kind::TopArray:
        if (top.elements++ != 0) return refuse(util::invalid_length(top.elements, "1 element"));
        if (!object) return wrong(container, "a map");
        seen_buckets_ = true;
        stack_.push_back({Kind::Buckets});
        return true;
      case Kind::Buckets:
        bucket_seen_ = {};
        bucket_ready_ = false;
        waiting_.clear();
        stack_.push_back({Kind::Bucket, !object});
        return true;
      case Kind::Events:
        event_seen_ = {};
        event_ = PendingEvent{};
        stack_.push_back({Kind::Event, !object});
        return true;
      case Kind::Bucket: {
        const int field = slot(top, 4);
        if (field == -2) {
          return refuse(util::invalid_length(top.elements, "fewer elements in array"));
        }
        if (field < 0) return skip();
        if (top.positional) bucket_seen_[field] = true;
        if (field != 3) return wrong(container, "a string");
        if (object) return wrong(container, "a sequence");
        stack_.push_back({Kind::Events});
        return true;
      }
      case Kind::Event: {
        const int field = slot(top, 4);
        if (field == -2) {
          return refuse(util::invalid_length(top.elements, "fewer elements in array"));
        }
        if (field < 0) return skip();
        if (top.positional) event_seen_[field] = true;
        if (field != 3)
          return wrong(container, field == 0 ? "i64" : field == 1 ? "a string" : "f64");
        stack_.push_back({Kind::Data});
        data_.open(container);
        return true;
      }
    }
    return true;
  }

  bool skip() {
    stack_.push_back({Kind::Skip});
    return true;
  }

  bool missing(const std::array<bool, 4>& seen, const std::string_view (&fields)[4],
               const Frame& frame, std::string_view name) {
    for (size_t i = 0; i < 4; ++i) {
      if (seen[i]) continue;
      if (frame.positional) {
        return refuse(
            util::invalid_length(frame.elements, fmt::format("struct {} with 4 elements", name)));
      }
      return refuse(util::missing_field(fields[i]));
    }
    return true;
  }

  bool close() {
    Frame& top = stack_.back();
    switch (top.kind) {
      case Kind::Skip:
        if (top.skip_depth > 0) {
          --top.skip_depth;
          return true;
        }
        break;
      case Kind::Data:
        data_.close();
        if (!data_.done()) return true;
        break;
      case Kind::TopArray:
        if (top.elements == 0) return refuse(util::invalid_length(0, "1 element"));
        break;
      case Kind::TopObject:
        if (!seen_buckets_) return refuse(util::missing_field("buckets"));
        break;
      case Kind::Bucket:
        if (!missing(bucket_seen_, kExportBucketFields, top, "ExportBucket")) return false;
        break;
      case Kind::Event:
        if (!missing(event_seen_, kExportEventFields, top, "ExportEvent")) return false;
        if (bucket_ready_) {
          if (auto r = writer_.event(bucket_id_, event_); !r) return refuse(r.error());
        } else {
          waiting_.push_back(std::move(event_));
        }
        break;
      default:
        break;
    }
    stack_.pop_back();
    return true;
  }

  EventWriter& writer_;
  std::vector<Frame> stack_;
  bool seen_buckets_ = false;
  std::array<bool, 4> bucket_seen_{};
  bool bucket_ready_ = false;
  std::string bucket_id_, bucket_type_, bucket_created_;
  std::vector<PendingEvent> waiting_;
  std::array<bool, 4> event_seen_{};
  PendingEvent event_;
  ValueBuilder data_;
};

}  // namespace

Result<int64_t> import_data(app::Db& db, std::string_view path) {
  if (auto valid = util::validate_user_path(path, {"json"}); !valid) return fail(valid.error());
  auto opened = util::open_user_file(std::string(path), kImportFileMaxBytes);
  if (!opened) return fail(std::move(opened.error()));
  util::FileReadBuffer buffer(std::move(*opened));
  std::istream file(&buffer);

  auto guard = db.lock();
  auto& conn = guard.conn();
  auto imported = sqlite::in_transaction(conn, [&]() -> Result<int64_t> {
    auto insert = storage::IdKeepingEventInserter::prepare(conn);
    if (!insert) return fail(insert.error());
    auto insert_fresh = storage::EventInserter::prepare(conn);
    if (!insert_fresh) return fail(insert_fresh.error());
    auto by_start = storage::EventsByStart::prepare(conn);
    if (!by_start) return fail(by_start.error());
    auto own = storage::own_device_name(conn);
    if (!own) return fail(own.error());
    auto former = storage::former_device_names(conn);
    if (!former) return fail(former.error());
    EventWriter writer(conn, std::move(*insert), std::move(*insert_fresh), std::move(*by_start),
                       std::move(*own), std::move(*former));
    ExportReader reader(writer);
    bool parsed = false;
    try {
      parsed = Json::sax_parse(file, &reader, Json::input_format_t::json, true);
    } catch (const nlohmann::json::exception& ex) {
      return fail(AppError::serialization(ex.what()));
    }
    if (buffer.read_error() != 0) return fail_other(util::os_error_text(buffer.read_error()));
    if (!parsed || reader.error) {
      return fail(reader.error.value_or(AppError::serialization("invalid export document")));
    }
    return writer.inserted();
  });
  // The JSON reader quotes the bytes where it stopped, which in a file that is not UTF-8 are not
  // text: the message must stay readable, and encodable in the answer to the page.
  if (!imported) imported.error().detail = util::to_valid_utf8(imported.error().detail);
  return imported;
}

}  // namespace km::sync
