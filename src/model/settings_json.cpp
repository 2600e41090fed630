#include "model/settings_json.h"

#include "model/category_json.h"
#include "storage/read_cache.h"
#include "util/json_parse.h"

namespace km::model {
namespace {

// The patch members in their order (the positional form follows it).
enum PatchField : size_t {
  kAutostart,
  kCategories,
  kStartOfDay,
  kMinEventDuration,
  kLlmModel,
  kCollectInterval,
  kAfkTimeout,
  kExcludeApps,
  kExcludeRules,
  kLogRetentionEnabled,
  kLogRetentionDays,
  kScreenshotEnabled,
  kScreenshotInterval,
  kScreenshotScope,
  kScreenshotRetentionDays,
  kReportConfig,
  kLanguage,
  kWebCaptureEnabled,
  kWebCaptureUrlPath,
  kStopwatchHotkey,
  kOnboardingCompleted,
  kUpdateCheckEnabled,
  kPatchFieldCount,
};

constexpr util::FieldSpec kPatchFields[] = {
    {"autostart", false},
    {"categories", false},
    {"start_of_day", false},
    {"min_event_duration", false},
    {"llm_model", false},
    {"collect_interval", false},
    {"afk_timeout", false},
    {"exclude_apps", false},
    {"exclude_rules", false},
    {"log_retention_enabled", false},
    {"log_retention_days", false},
    {"screenshot_enabled", false},
    {"screenshot_interval", false},
    {"screenshot_scope", false},
    {"screenshot_retention_days", false},
    {"report_config", false},
    {"language", false},
    {"web_capture_enabled", false},
    {"web_capture_url_path", false},
    {"stopwatch_hotkey", false},
    {"onboarding_completed", false},
    {"update_check_enabled", false},
};
static_assert(std::size(kPatchFields) == kPatchFieldCount);

constexpr util::RecordShape kPatchShape = {"SettingsPatch", kPatchFields, kPatchFieldCount};

// A null member leaves the field absent, as if it were missing.
template <class T, class Read>
Result<void> read_optional(std::optional<T>& field, const util::Json& value, Read&& read) {
  if (value.is_null()) return {};
  auto read_value = read(value);
  if (!read_value) return fail(read_value.error());
  field = std::move(*read_value);
  return {};
}

Result<void> read_patch_field(SettingsPatch& p, size_t index, const util::Json& v) {
  switch (index) {
    case kAutostart:
      return read_optional(p.autostart, v, util::read_bool);
    case kCategories:
      return read_optional(p.categories, v, read_category_list);
    case kStartOfDay:
      return read_optional(p.start_of_day, v, util::read_string);
    case kMinEventDuration:
      return read_optional(p.min_event_duration, v, util::read_i64);
    case kLlmModel:
      return read_optional(p.llm_model, v, util::read_string);
    case kCollectInterval:
      return read_optional(p.collect_interval, v, util::read_i64);
    case kAfkTimeout:
      return read_optional(p.afk_timeout, v, util::read_i64);
    case kExcludeApps:
      return read_optional(p.exclude_apps, v, util::read_string_list);
    case kExcludeRules:
      return read_optional(p.exclude_rules, v, [](const util::Json& list) {
        return util::read_list<ExcludeRule>(list, exclude_rule_from_value);
      });
    case kLogRetentionEnabled:
      return read_optional(p.log_retention_enabled, v, util::read_bool);
    case kLogRetentionDays:
      return read_optional(p.log_retention_days, v, util::read_i64);
    case kScreenshotEnabled:
      return read_optional(p.screenshot_enabled, v, util::read_bool);
    case kScreenshotInterval:
      return read_optional(p.screenshot_interval, v, util::read_i64);
    case kScreenshotScope:
      return read_optional(p.screenshot_scope, v, util::read_string);
    case kScreenshotRetentionDays:
      return read_optional(p.screenshot_retention_days, v, util::read_i64);
    case kReportConfig:
      return read_optional(p.report_config, v, report_config_from_value);
    case kLanguage:
      return read_optional(p.language, v, util::read_string);
    case kWebCaptureEnabled:
      return read_optional(p.web_capture_enabled, v, util::read_bool);
    case kWebCaptureUrlPath:
      return read_optional(p.web_capture_url_path, v, util::read_bool);
    case kStopwatchHotkey:
      return read_optional(p.stopwatch_hotkey, v, util::read_string);
    case kOnboardingCompleted:
      return read_optional(p.onboarding_completed, v, util::read_bool);
    default:
      return read_optional(p.update_check_enabled, v, util::read_bool);
  }
}

}  // namespace

util::Json settings_to_value(const Settings& s) {
  util::Json object = util::Json::object();
  object["recording_enabled"] = s.recording_enabled;
  object["autostart"] = s.autostart;
  object["categories"] = util::Json(s.categories);
  object["start_of_day"] = s.start_of_day;
  object["min_event_duration"] = s.min_event_duration;
  object["llm_model"] = s.llm_model;
  object["collect_interval"] = s.collect_interval;
  object["afk_timeout"] = s.afk_timeout;
  object["exclude_apps"] = s.exclude_apps;
  util::Json rules = util::Json::array();
  for (const auto& rule : s.exclude_rules) rules.push_back(exclude_rule_to_value(rule));
  object["exclude_rules"] = std::move(rules);
  object["log_retention_enabled"] = s.log_retention_enabled;
  object["log_retention_days"] = s.log_retention_days;
  object["screenshot_enabled"] = s.screenshot_enabled;
  object["screenshot_interval"] = s.screenshot_interval;
  object["screenshot_scope"] = s.screenshot_scope;
  object["screenshot_retention_days"] = s.screenshot_retention_days;
  object["report_config"] = report_config_to_value(s.report_config);
  object["language"] = s.language;
  object["web_capture_enabled"] = s.web_capture_enabled;
  object["web_capture_url_path"] = s.web_capture_url_path;
  object["stopwatch_hotkey"] = s.stopwatch_hotkey;
  object["onboarding_completed"] = s.onboarding_completed;
  object["update_check_enabled"] = s.update_check_enabled;
  return object;
}

void to_json(nlohmann::ordered_json& json, const Settings& settings) {
  json = settings_to_value(settings);
}

Result<std::string> settings_to_json(const Settings& settings) {
  return util::dump_json(settings_to_value(settings));
}

Result<std::shared_ptr<const std::string>> load_settings_json(sqlite::Connection& conn) {
  using Text = std::shared_ptr<const std::string>;
  // The source is the shared record itself: a record decoded again gets its text again.
  return sqlite::cached_read<SharedSettings, Text>(
      conn, "settings_json", [&] { return load_shared_settings(conn); },
      [](const SharedSettings& settings) -> Result<Text> {
        auto text = settings_to_json(*settings);
        if (!text) return fail(std::move(text.error()));
        return std::make_shared<const std::string>(std::move(*text));
      });
}

Result<SettingsPatch> settings_patch_from_value(const util::Json& value) {
  SettingsPatch patch;
  auto read = util::read_record(value, kPatchShape, [&](size_t index, const util::Json& member) {
    return read_patch_field(patch, index, member);
  });
  if (!read) return fail(read.error());
  return patch;
}

Result<SettingsPatch> deserialize_settings_patch(const nlohmann::json& value) {
  auto ordered = util::to_ordered_json(value);
  if (!ordered) return fail(ordered.error());
  return settings_patch_from_value(*ordered);
}

Result<SettingsPatch> parse_settings_patch(std::string_view text) {
  auto value = util::parse_json_strict(text);
  if (!value) return fail(value.error());
  return settings_patch_from_value(*value);
}

}  // namespace km::model
