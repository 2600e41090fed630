// The settings service: the typed view of the user-facing settings keys, the patch that changes
// them, and small helpers other parts share.
//
// Reads go through the connection's read cache: the table's texts are read again after any
// change, and decoded again only when they differ. load_settings, load_shared_settings,
// save_settings and analytics_scope_is_this_device need the caller to hold the Db lock;
// current_language takes it itself.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/category.h"
#include "model/exclude_rules.h"
#include "model/report_config.h"
#include "storage/read_cache.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "storage/sqlite.h"
#include "util/lang.h"
#include "util/time.h"

namespace km::app {
class Db;
}

namespace km::model {

// One field per settings key, in the order of the JSON form.
struct Settings {
  bool recording_enabled = false;
  bool autostart = true;
  // The stored list as a generic value (objects sorted by key), not interpreted here.
  nlohmann::json categories = nlohmann::json::array();
  std::string start_of_day{storage::kDefaultStartOfDay};
  int64_t min_event_duration = 0;
  std::string llm_model{storage::kDefaultLlmModel};
  int64_t collect_interval = 5;
  int64_t afk_timeout = 180;
  std::vector<std::string> exclude_apps;
  std::vector<ExcludeRule> exclude_rules;
  bool log_retention_enabled = false;
  int64_t log_retention_days = 60;
  bool screenshot_enabled = false;
  int64_t screenshot_interval = 60;
  std::string screenshot_scope = "active_window";
  int64_t screenshot_retention_days = 14;
  ReportConfig report_config = default_report_config();
  std::string language = "ja";
  bool web_capture_enabled = true;
  bool web_capture_url_path = false;
  std::string stopwatch_hotkey = "Control+Shift+S";
  bool onboarding_completed = false;
  bool update_check_enabled = true;

  bool operator==(const Settings&) const = default;
};

// The fields of Settings but recording_enabled (which only the recording switch sets); an
// absent field leaves its key as it is.
struct SettingsPatch {
  std::optional<bool> autostart;
  // Read as a category list, so that a patch cannot store a list the views cannot read.
  std::optional<std::vector<CategoryDef>> categories;
  std::optional<std::string> start_of_day;
  std::optional<int64_t> min_event_duration;
  std::optional<std::string> llm_model;
  std::optional<int64_t> collect_interval;
  std::optional<int64_t> afk_timeout;
  std::optional<std::vector<std::string>> exclude_apps;
  std::optional<std::vector<ExcludeRule>> exclude_rules;
  std::optional<bool> log_retention_enabled;
  std::optional<int64_t> log_retention_days;
  std::optional<bool> screenshot_enabled;
  std::optional<int64_t> screenshot_interval;
  std::optional<std::string> screenshot_scope;
  std::optional<int64_t> screenshot_retention_days;
  std::optional<ReportConfig> report_config;
  std::optional<std::string> language;
  std::optional<bool> web_capture_enabled;
  std::optional<bool> web_capture_url_path;
  std::optional<std::string> stopwatch_hotkey;
  std::optional<bool> onboarding_completed;
  std::optional<bool> update_check_enabled;

  bool operator==(const SettingsPatch&) const = default;
};

// The JSON form (all 23 members in field order), for writers of ordered values such as the
// dispatcher's result encoding; settings_json.h has the text form and the patch readers.
void to_json(nlohmann::ordered_json& json, const Settings& settings);

// The typed settings. Fails with Db when the table cannot be read and with Serialization when
// "categories", "exclude_apps" or "exclude_rules" does not decode; every other key falls back to
// its default (a bad "report_config" with a warning), and a few numbers are raised to a minimum.
Result<Settings> load_settings(sqlite::Connection& conn);

// The settings as last decoded, shared and never changed: with 20,000 categories a copy of the
// record costs more than the read itself, so readers of the whole record take this instead. A
// later change of the table decodes a new record; holders of the old one keep theirs.
using SharedSettings = std::shared_ptr<const Settings>;
// load_settings without the copy; the same failures.
Result<SharedSettings> load_shared_settings(sqlite::Connection& conn);

// The settings table as stored: key to text.
using StoredSettings = std::unordered_map<std::string, std::string>;

// Strict fails on a "categories", "exclude_apps" or "exclude_rules" text that does not decode (as
// load_settings does); Lenient keeps their defaults instead, for the readers that must keep going.
enum class SettingsDecoding { Strict, Lenient };

// The typed settings from the stored texts; see load_settings for the fallbacks.
Result<Settings> decode_settings(const StoredSettings& stored, SettingsDecoding decoding);

// A small record that `derive` makes from the leniently decoded settings, kept in the read cache
// under `name`: a reader that runs on every tick or request copies neither the settings nor their
// lists. Fails only when the table cannot be read. The caller holds the Db lock.
template <class Record, class Derive>
Result<Record> derived_settings(sqlite::Connection& conn, std::string_view name, Derive derive) {
  return sqlite::cached_read<StoredSettings, Record>(
      conn, name, [&] { return storage::all_settings(conn); },
      [&](const StoredSettings& stored) -> Result<Record> {
        auto settings = decode_settings(stored, SettingsDecoding::Lenient);
        if (!settings) return fail(settings.error());
        return derive(*settings);
      });
}

// Checks every present field: the categories as the category commands do, "start_of_day" as a
// strict "HH:MM", the exclusion rules, the language code. The first problem is an Other error.
Result<void> validate_settings_patch(const SettingsPatch& patch);

// All or nothing: validates the patch, then writes its present fields in one transaction
// (collect_interval raised to at least 1, report_config normalised first).
Result<void> save_settings(sqlite::Connection& conn, const SettingsPatch& patch);

// The language of the "language" setting, read afresh: English for an unknown code, Japanese
// when the settings cannot be read or without a Db.
util::Lang current_language(app::Db* db);

// Seconds from now until the next start of the logical day, at least 60 ahead (else a day
// later); 60 when the text is not "hours:minutes".
int64_t secs_until_day_start(const util::LocalDateTime& now, std::string_view start_of_day);

// True only when "analytics_scope" holds exactly "this_device".
Result<bool> analytics_scope_is_this_device(sqlite::Connection& conn);

// The integer rule of settings values: an optional sign and ASCII digits within 64 bits.
std::optional<int64_t> parse_setting_integer(std::string_view text);

}  // namespace km::model
