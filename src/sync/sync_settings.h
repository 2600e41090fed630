// The sync settings view and patch, the other devices found in the sync folder, the analytics
// scope, and the count of other devices whose records this database holds.
//
// The command bodies take the Db lock only to read and store values; the sync folder is read and
// written without it.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/db.h"
#include "sync/folder.h"
#include "util/json_reader.h"

namespace km::sync {

inline constexpr int64_t kDefaultSyncIntervalSecs = 300;
inline constexpr int64_t kMinSyncIntervalSecs = 60;

// The "sync_interval" rule: an integer text, absent or unreadable = 300, at least 60.
int64_t sync_interval_of(const std::optional<std::string>& stored);

struct SyncSettingsPatch {
  std::optional<bool> enabled;
  std::optional<std::string> folder;
  std::optional<int64_t> interval;
  std::optional<std::string> device_label;
  bool operator==(const SyncSettingsPatch&) const = default;
};

struct ImportedDevice {
  std::string device;
  std::string latest_date;
  std::optional<std::string> label;
  bool operator==(const ImportedDevice&) const = default;
};

struct SyncSettingsView {
  bool enabled = false;
  std::string folder;
  int64_t interval = 300;
  std::string device_label;
  std::string last_run_at;
  std::vector<ImportedDevice> imported_devices;
  bool operator==(const SyncSettingsView&) const = default;
};

void to_json(nlohmann::ordered_json& json, const SyncSettingsView& view);

Result<SyncSettingsPatch> sync_settings_patch_from_value(const util::Json& value);

// How much of a peer's newest day document the view reads for its label. The writer puts the
// label among the first members; a document whose label comes later (after a large member)
// shows no label.
inline constexpr uint64_t kLabelPeekBytes = 1 << 20;

// The "label" of a day document (the only member looked at), read up to the label: what follows
// it is not read, so a malformed or huge rest does not hide it.
Result<std::optional<std::string>> parse_label_peek(std::string_view text);

// Other devices' folders in the sync folder (all but the one named `self`), with their newest
// day and its label; by name.
std::vector<ImportedDevice> list_peer_devices(std::string_view folder, std::string_view self);

// The stored values; imported_devices is left empty (listing the folder is file work).
Result<SyncSettingsView> stored_sync_settings(sqlite::Connection& conn);
Result<SyncSettingsView> get_sync_settings(app::Db& db);
// A non-empty folder must be absolute; it is created with its marker file before anything is
// stored.
Result<SyncSettingsView> set_sync_settings(app::Db& db, const SyncSettingsPatch& patch);

Result<std::string> get_analytics_scope(app::Db& db);
Result<void> set_analytics_scope(app::Db& db, std::string_view scope);

Result<int64_t> count_foreign_devices(sqlite::Connection& conn);
Result<int64_t> get_foreign_device_count(app::Db& db);

}  // namespace km::sync
