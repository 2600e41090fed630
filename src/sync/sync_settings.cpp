#include "sync/sync_settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <istream>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "model/settings.h"
#include "storage/bucket_ids.h"
#include "storage/bucket_repo.h"
#include "storage/own_device.h"
#include "storage/settings_repo.h"
#include "sync/folder.h"
#include "util/atomic_file.h"
#include "util/device.h"
#include "util/json_parse.h"
#include "util/time.h"
#include "util/unicode_text.h"
#include "util/user_path.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::array<util::FieldSpec, 4> kPatchFields = {
    {{"enabled", false}, {"folder", false}, {"interval", false}, {"deviceLabel", false}}};

template <class T, class Read>
Result<void> read_optional(std::optional<T>& target, const util::Json& value, Read&& read) {
  if (value.is_null()) return {};
  auto got = read(value);
  if (!got) return fail(got.error());
  target = std::move(*got);
  return {};
}

constexpr size_t kMaxLabelChars = 64;

// Reads a day document's label as a stream of parse events and stops as soon as the label is
// known: in the object form once the `label` member's value is read (nothing after it is looked
// at), in the array form at the array's end. Every other member is skipped unbuilt.
class LabelPeekReader : public nlohmann::json_sax<util::Json> {
 public:
  bool null() override { return scalar(util::Json(nullptr)); }
  bool boolean(bool value) override { return scalar(util::Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(util::Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(util::Json(value)); }
  bool number_float(number_float_t value, const string_t&) override {
    return scalar(util::Json(value));
  }
  bool string(string_t& value) override {
    // A skipped member's text is not copied.
    if (depth_ == 0 || is_label_value()) return scalar(util::Json(std::move(value)));
    return scalar(util::Json());
  }
  bool binary(binary_t&) override { return scalar(util::Json::binary({})); }

  bool start_object(std::size_t) override { return open(util::Json::object()); }
  bool start_array(std::size_t) override { return open(util::Json::array()); }
  bool key(string_t& name) override {
    if (depth_ == 1) at_label_ = name == "label";
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    return stop(AppError::serialization(ex.what()));
  }

  // After the parse: the label, none, or why the document gives none.
  Result<std::optional<std::string>> result() const {
    if (error_) return fail(*error_);
    if (!done_) return fail(AppError::serialization("invalid JSON text"));
    return label_;
  }

 private:
  // The value about to start is the label: the object's `label` member or the array's first
  // element.
  bool is_label_value() const {
    return depth_ == 1 && (top_is_array_ ? elements_ == 0 : at_label_);
  }

  // A value that starts at the document's top or inside it.
  bool value_starts(const util::Json& value) {
    if (depth_ == 0) {
      if (!value.is_structured()) return stop(util::invalid_type(value, "struct LabelPeek"));
      top_is_array_ = value.is_array();
      return true;
    }
    if (depth_ > 1) return true;
    if (is_label_value()) {
      auto read = value.is_null() ? Result<std::string>(std::string()) : util::read_string(value);
      if (!read) return stop(read.error());
      if (!value.is_null()) label_ = std::move(*read);
      if (!top_is_array_) {
        // Known now: the rest of the document is not read.
        done_ = true;
        return false;
      }
    }
    if (top_is_array_) ++elements_;
    return true;
  }

  bool scalar(const util::Json& value) { return value_starts(value); }

  bool open(const util::Json& container) {
    if (!value_starts(container)) return false;
    ++depth_;
    return true;
  }

  bool close() {
    if (--depth_ > 0) return true;
    if (top_is_array_ && elements_ > 1) {
      return stop(util::invalid_length(elements_, "fewer elements in array"));
    }
    // The document's end: what follows is left to the parser (white space only).
    done_ = true;
    return true;
  }

  bool stop(AppError error) {
    if (!error_) error_ = std::move(error);
    done_ = false;
    return false;
  }

  size_t depth_ = 0;
  bool top_is_array_ = false;
  size_t elements_ = 0;
  bool at_label_ = false;
  bool done_ = false;
  std::optional<std::string> label_;
  std::optional<AppError> error_;
};

template <class Input>
Result<std::optional<std::string>> peek_label(Input&& input) {
  LabelPeekReader reader;
  try {
    util::Json::sax_parse(std::forward<Input>(input), &reader, util::Json::input_format_t::json,
                          true);
  } catch (const std::exception& ex) {
    return fail(AppError::serialization(ex.what()));
  }
  return reader.result();
}

// The label of a day document; none when it cannot be read or has none, or when it is not
// within the document's first kLabelPeekBytes.
std::optional<std::string> label_of(std::string_view folder, const std::string& device,
                                    const std::string& file) {
  Result<std::optional<std::string>> label = std::optional<std::string>();
  auto opened = read_sync_file_start(folder, device, file, kLabelPeekBytes,
                                     [&](std::istream& stream) { label = peek_label(stream); });
  if (!opened || !label || !*label) return std::nullopt;
  std::string_view trimmed = util::trim_unicode_whitespace(**label);
  if (trimmed.empty()) return std::nullopt;
  return util::truncate_chars(trimmed, kMaxLabelChars);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const SyncSettingsView& view) {
  nlohmann::ordered_json devices = nlohmann::ordered_json::array();
  for (const auto& device : view.imported_devices) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["device"] = device.device;
    entry["latestDate"] = device.latest_date;
    entry["label"] = device.label ? nlohmann::ordered_json(*device.label) : nullptr;
    devices.push_back(std::move(entry));
  }
  json = nlohmann::ordered_json::object();
  json["enabled"] = view.enabled;
  json["folder"] = view.folder;
  json["interval"] = view.interval;
  json["deviceLabel"] = view.device_label;
  json["lastRunAt"] = view.last_run_at;
  json["importedDevices"] = std::move(devices);
}

Result<SyncSettingsPatch> sync_settings_patch_from_value(const util::Json& value) {
  SyncSettingsPatch patch;
  auto read =
      util::read_record(value, util::RecordShape{"SyncSettingsPatch", kPatchFields, 4},
                        [&](size_t i, const util::Json& v) -> Result<void> {
                          switch (i) {
                            case 0:
                              return read_optional(patch.enabled, v, util::read_bool);
                            case 1:
                              return read_optional(patch.folder, v, util::read_string);
                            case 2:
                              return read_optional(patch.interval, v, util::read_i64);
                            default:
                              return read_optional(patch.device_label, v, util::read_string);
                          }
                        });
  if (!read) return fail(read.error());
  return patch;
}

Result<std::optional<std::string>> parse_label_peek(std::string_view text) {
  return peek_label(text);
}

std::vector<ImportedDevice> list_peer_devices(std::string_view folder, std::string_view self) {
  std::vector<ImportedDevice> devices;
  // The folders and day documents the pass reads, and no others.
  for (const auto& peer : list_sync_folder(folder)) {
    if (util::same_device_name(peer.device, self)) continue;
    // A folder whose sync files the pass refuses all (FIFOs, links to them) gives it nothing.
    if (!peer.files.empty() && std::ranges::all_of(peer.files, [](const auto& file) {
          return file.refused.has_value();
        })) {
      continue;
    }
    ImportedDevice device{peer.device, "", std::nullopt};
    const SyncFolderFile* newest = nullptr;
    for (const auto& file : peer.files) {
      if (file.name == kRulesFileName || file.refused) continue;
      if (newest == nullptr || file.name > newest->name) newest = &file;
    }
    if (newest != nullptr) {
      device.latest_date = newest->name.substr(0, newest->name.size() - 5);
      device.label = label_of(folder, peer.device, newest->name);
    }
    devices.push_back(std::move(device));
  }
  std::stable_sort(devices.begin(), devices.end(),
                   [](const auto& a, const auto& b) { return a.device < b.device; });
  return devices;
}

Result<SyncSettingsView> stored_sync_settings(sqlite::Connection& conn) {
  std::array<std::optional<std::string>, 5> values;
  const std::array<const char*, 5> keys = {"sync_enabled", "sync_folder", "sync_interval",
                                           "device_label", "sync_last_run_at"};
  for (size_t i = 0; i < keys.size(); ++i) {
    auto stored = storage::get_setting(conn, keys[i]);
    if (!stored) return fail(stored.error());
    values[i] = std::move(*stored);
  }
  SyncSettingsView view;
  view.enabled = values[0] == "true";
  view.folder = values[1].value_or("");
  view.interval = sync_interval_of(values[2]);
  if (values[3]) {
    view.device_label = std::move(*values[3]);
  } else {
    auto self = storage::own_device_name(conn);
    if (!self) return fail(self.error());
    view.device_label = std::move(*self);
  }
  view.last_run_at = values[4].value_or("");
  return view;
}

// The stored values, and this device's name to leave its own folder out of the listing.
Result<SyncSettingsView> stored_with_self(sqlite::Connection& conn, std::string& self) {
  auto own = storage::own_device_name(conn);
  if (!own) return fail(own.error());
  self = std::move(*own);
  return stored_sync_settings(conn);
}

Result<SyncSettingsView> with_peer_devices(Result<SyncSettingsView> view, std::string_view self) {
  if (view && !view->folder.empty()) {
    view->imported_devices = list_peer_devices(view->folder, self);
  }
  return view;
}

int64_t sync_interval_of(const std::optional<std::string>& stored) {
  std::optional<int64_t> value;
  if (stored) value = model::parse_setting_integer(*stored);
  return std::max(kMinSyncIntervalSecs, value.value_or(kDefaultSyncIntervalSecs));
}

Result<SyncSettingsView> get_sync_settings(app::Db& db) {
  std::string self;
  auto view = [&] {
    auto guard = db.lock();
    return stored_with_self(guard.conn(), self);
  }();
  return with_peer_devices(std::move(view), self);
}

Result<SyncSettingsView> set_sync_settings(app::Db& db, const SyncSettingsPatch& patch) {
  // The folder and its marker first, without the database lock: a folder that cannot take the
  // marker is refused before anything is stored.
  if (patch.folder && !patch.folder->empty()) {
    if (auto valid = util::validate_user_folder(*patch.folder); !valid) return fail(valid.error());
    std::error_code error;
    fs::create_directories(fs::path(*patch.folder), error);
    if (error) return fail_other(util::os_error_text(error.value()));
    if (auto written =
            util::write_file_atomically(fs::path(*patch.folder) / kMarkerFileName, kMarkerText);
        !written) {
      return fail(written.error());
    }
  }
  std::string self;
  auto view = [&]() -> Result<SyncSettingsView> {
    auto guard = db.lock();
    auto& conn = guard.conn();
    if (patch.enabled) {
      if (auto r = storage::set_setting(conn, "sync_enabled", *patch.enabled ? "true" : "false");
          !r) {
        return fail(r.error());
      }
    }
    if (patch.folder) {
      if (auto r = storage::set_setting(conn, "sync_folder", *patch.folder); !r)
        return fail(r.error());
    }
    if (patch.interval) {
      const int64_t interval = std::max(kMinSyncIntervalSecs, *patch.interval);
      if (auto r = storage::set_setting(conn, "sync_interval", std::to_string(interval)); !r) {
        return fail(r.error());
      }
    }
    if (patch.device_label) {
      if (auto r = storage::set_setting(conn, "device_label", *patch.device_label); !r) {
        return fail(r.error());
      }
    }
    return stored_with_self(conn, self);
  }();
  return with_peer_devices(std::move(view), self);
}

Result<std::string> get_analytics_scope(app::Db& db) {
  auto guard = db.lock();
  auto stored = storage::get_setting(guard.conn(), "analytics_scope");
  if (!stored) return fail(stored.error());
  return std::string(*stored == "this_device" ? "this_device" : "all");
}

Result<void> set_analytics_scope(app::Db& db, std::string_view scope) {
  auto guard = db.lock();
  return storage::set_setting(guard.conn(), "analytics_scope",
                              scope == "this_device" ? "this_device" : "all");
}

Result<int64_t> count_foreign_devices(sqlite::Connection& conn) {
  auto own = storage::own_device_name(conn);
  if (!own) return fail(own.error());
  const std::string& self = *own;
  std::set<std::string> devices;
  for (storage::BucketKind kind : storage::kBucketKinds) {
    auto ids = storage::bucket_ids_by_type(conn, storage::bucket_type(kind));
    if (!ids) return fail(ids.error());
    for (const auto& id : *ids) {
      auto device = storage::device_of_collector_bucket(id);
      if (device && *device != self) devices.insert(std::move(*device));
    }
  }
  return static_cast<int64_t>(devices.size());
}

Result<int64_t> get_foreign_device_count(app::Db& db) {
  auto guard = db.lock();
  return count_foreign_devices(guard.conn());
}

}  // namespace km::sync
