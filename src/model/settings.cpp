#include "model/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "app/db.h"
#include "model/categories.h"
#include "model/category_json.h"
#include "model/exclude_rule_removals.h"
#include "storage/read_cache.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "util/clock.h"
#include "util/json_parse.h"
#include "util/log.h"
#include "util/saturating.h"
#include "util/time.h"

namespace km::model {
namespace {

constexpr std::string_view kLogTarget = "km::services::settings";

const std::string* find(const StoredSettings& map, std::string_view key) {
  auto found = map.find(std::string(key));
  return found == map.end() ? nullptr : &found->second;
}

bool read_bool(const StoredSettings& map, std::string_view key, bool fallback) {
  const std::string* text = find(map, key);
  return text ? *text == "true" : fallback;
}

int64_t read_integer(const StoredSettings& map, std::string_view key, int64_t fallback) {
  const std::string* text = find(map, key);
  if (!text) return fallback;
  return parse_setting_integer(*text).value_or(fallback);
}

std::string read_text(const StoredSettings& map, std::string_view key, std::string_view fallback) {
  const std::string* text = find(map, key);
  return text ? *text : std::string(fallback);
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

std::optional<int64_t> parse_setting_integer(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes a leading minus but no plus.
  std::string_view number = text.front() == '+' ? text.substr(1) : text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

Result<Settings> decode_settings(const StoredSettings& map, SettingsDecoding decoding) {
  const bool strict = decoding == SettingsDecoding::Strict;
  Settings s;
  s.recording_enabled = read_bool(map, "recording_enabled", false);
  s.autostart = read_bool(map, "autostart", true);
  if (const std::string* text = find(map, "categories")) {
    auto value = util::parse_json(*text);
    if (value) {
      s.categories = std::move(*value);
    } else if (strict) {
      return fail(value.error());
    }
  }
  s.start_of_day = read_text(map, "start_of_day", storage::kDefaultStartOfDay);
  s.min_event_duration = read_integer(map, "min_event_duration", 0);
  s.llm_model = read_text(map, "llm_model", storage::kDefaultLlmModel);
  s.collect_interval = read_integer(map, "collect_interval", 5);
  s.afk_timeout = read_integer(map, "afk_timeout", 180);
  if (const std::string* text = find(map, "exclude_apps")) {
    auto apps = [&]() -> Result<std::vector<std::string>> {
      auto value = util::parse_json_strict(*text);
      if (!value) return fail(value.error());
      return util::read_string_list(*value);
    }();
    if (apps) {
      s.exclude_apps = std::move(*apps);
    } else if (strict) {
      return fail(apps.error());
    }
  }
  if (const std::string* text = find(map, "exclude_rules")) {
    auto rules = parse_exclude_rules(*text);
    if (rules) {
      s.exclude_rules = std::move(*rules);
    } else if (strict) {
      return fail(rules.error());
    }
  }
  s.log_retention_enabled = read_bool(map, "log_retention_enabled", false);
  s.log_retention_days = read_integer(map, "log_retention_days", 60);
  s.screenshot_enabled = read_bool(map, "screenshot_enabled", false);
  s.screenshot_interval = std::max<int64_t>(read_integer(map, "screenshot_interval", 60), 5);
  s.screenshot_scope = read_text(map, "screenshot_scope", "active_window");
  s.screenshot_retention_days =
      std::max<int64_t>(read_integer(map, "screenshot_retention_days", 14), 1);
  if (const std::string* text = find(map, "report_config")) {
    if (auto config = deserialize_report_config(*text)) {
      s.report_config = std::move(*config);
    } else if (strict) {
      log::warn(kLogTarget,
                "report_config のパースに失敗。既定にフォールバック: " + config.error().detail);
    }
  }
  s.language = read_text(map, "language", "ja");
  s.web_capture_enabled = read_bool(map, "web_capture_enabled", true);
  s.web_capture_url_path = read_bool(map, "web_capture_url_path", false);
  s.stopwatch_hotkey = read_text(map, "stopwatch_hotkey", "Control+Shift+S");
  s.onboarding_completed = read_bool(map, "onboarding_completed", false);
  s.update_check_enabled = read_bool(map, "update_check_enabled", true);
  return s;
}

Result<SharedSettings> load_shared_settings(sqlite::Connection& conn) {
  return sqlite::cached_read<StoredSettings, SharedSettings>(
      conn, "settings", [&] { return storage::all_settings(conn); },
      [](const StoredSettings& stored) -> Result<SharedSettings> {
        auto settings = decode_settings(stored, SettingsDecoding::Strict);
        if (!settings) return fail(std::move(settings.error()));
        return std::make_shared<const Settings>(std::move(*settings));
      });
}

Result<Settings> load_settings(sqlite::Connection& conn) {
  auto shared = load_shared_settings(conn);
  if (!shared) return fail(std::move(shared.error()));
  return **shared;
}

Result<void> validate_settings_patch(const SettingsPatch& patch) {
  if (patch.categories) {
    if (auto valid = validate_categories(*patch.categories); !valid) return valid;
  }
  // Every day view splits days at this time; a text it cannot read would break all of them.
  if (patch.start_of_day) {
    if (auto time = util::parse_time_of_day(*patch.start_of_day); !time) {
      return fail_other(time.error().detail);
    }
  }
  if (patch.exclude_rules) {
    if (auto valid = validate_exclude_rules(*patch.exclude_rules); !valid) return valid;
  }
  if (patch.language && !util::language_allowed(*patch.language)) {
    return fail_other(fmt::format("不正な言語コードです: {}", *patch.language));
  }
  return {};
}

Result<void> save_settings(sqlite::Connection& conn, const SettingsPatch& patch) {
  if (auto valid = validate_settings_patch(patch); !valid) return valid;

  // Every text is made before anything is written, so that an encoding failure writes nothing.
  std::vector<std::pair<std::string_view, std::string>> rows;
  auto add = [&](std::string_view key, std::string value) {
    rows.emplace_back(key, std::move(value));
  };
  auto add_json = [&](std::string_view key, Result<std::string> text) -> Result<void> {
    if (!text) return fail(text.error());
    add(key, std::move(*text));
    return {};
  };

  if (patch.autostart) add("autostart", std::string(bool_text(*patch.autostart)));
  if (patch.categories) {
    if (auto added = add_json("categories", categories_to_json(*patch.categories)); !added) {
      return added;
    }
  }
  if (patch.start_of_day) add("start_of_day", *patch.start_of_day);
  if (patch.min_event_duration)
    add("min_event_duration", std::to_string(*patch.min_event_duration));
  if (patch.llm_model) add("llm_model", *patch.llm_model);
  if (patch.collect_interval) {
    add("collect_interval", std::to_string(std::max<int64_t>(*patch.collect_interval, 1)));
  }
  if (patch.afk_timeout) add("afk_timeout", std::to_string(*patch.afk_timeout));
  if (patch.exclude_apps) {
    if (auto added = add_json("exclude_apps", util::dump_json(nlohmann::json(*patch.exclude_apps)));
        !added) {
      return added;
    }
  }
  if (patch.exclude_rules) {
    if (auto added = add_json("exclude_rules", exclude_rules_to_json(*patch.exclude_rules));
        !added) {
      return added;
    }
  }
  if (patch.log_retention_enabled) {
    add("log_retention_enabled", std::string(bool_text(*patch.log_retention_enabled)));
  }
  if (patch.log_retention_days)
    add("log_retention_days", std::to_string(*patch.log_retention_days));
  if (patch.screenshot_enabled) {
    add("screenshot_enabled", std::string(bool_text(*patch.screenshot_enabled)));
  }
  if (patch.screenshot_interval) {
    add("screenshot_interval", std::to_string(*patch.screenshot_interval));
  }
  if (patch.screenshot_scope) add("screenshot_scope", *patch.screenshot_scope);
  if (patch.screenshot_retention_days) {
    add("screenshot_retention_days", std::to_string(*patch.screenshot_retention_days));
  }
  if (patch.report_config) {
    if (auto added = add_json("report_config",
                              report_config_to_json(clone_report_config(*patch.report_config)));
        !added) {
      return added;
    }
  }
  if (patch.language) add("language", *patch.language);
  if (patch.web_capture_enabled) {
    add("web_capture_enabled", std::string(bool_text(*patch.web_capture_enabled)));
  }
  if (patch.web_capture_url_path) {
    add("web_capture_url_path", std::string(bool_text(*patch.web_capture_url_path)));
  }
  if (patch.stopwatch_hotkey) add("stopwatch_hotkey", *patch.stopwatch_hotkey);
  if (patch.onboarding_completed) {
    add("onboarding_completed", std::string(bool_text(*patch.onboarding_completed)));
  }
  if (patch.update_check_enabled) {
    add("update_check_enabled", std::string(bool_text(*patch.update_check_enabled)));
  }

  if (rows.empty()) return {};
  return sqlite::in_transaction(conn, [&]() -> Result<void> {
    if (patch.exclude_rules) {
      // A rule removed is kept as removed, so that no recovery of the rules brings it back.
      auto before = storage::get_setting(conn, "exclude_rules");
      if (!before) return fail(before.error());
      auto stored = parse_exclude_rules(before->value_or("[]"));
      if (auto noted = note_exclude_rule_removals(
              conn, stored.value_or(std::vector<ExcludeRule>()), *patch.exclude_rules,
              util::rfc3339_from_secs(util::system_clock().now_secs()));
          !noted) {
        return noted;
      }
    }
    for (const auto& [key, value] : rows) {
      if (auto written = storage::set_setting(conn, key, value); !written) return written;
    }
    return {};
  });
}

util::Lang current_language(app::Db* db) {
  if (db == nullptr) return util::Lang::Ja;
  auto guard = db->lock();
  auto settings = load_settings(guard.conn());
  if (!settings) return util::Lang::Ja;
  return util::lang_from_code(settings->language);
}

int64_t secs_until_day_start(const util::LocalDateTime& now, std::string_view start_of_day) {
  const size_t colon = start_of_day.find(':');
  if (colon == std::string_view::npos) return 60;
  auto hour = parse_setting_integer(start_of_day.substr(0, colon));
  auto minute = parse_setting_integer(start_of_day.substr(colon + 1));
  if (!hour || !minute) return 60;
  // Any 64-bit readings may be stored; the arithmetic stops at the limits instead of overflowing.
  using util::saturating_add, util::saturating_mul, util::saturating_sub;
  const int64_t target = saturating_mul(saturating_add(saturating_mul(*hour, 60), *minute), 60);
  int64_t d = saturating_sub(target, now.seconds_of_day);
  if (d < 60) d = saturating_add(d, 86400);
  return d;
}

Result<bool> analytics_scope_is_this_device(sqlite::Connection& conn) {
  auto scope = storage::get_setting(conn, "analytics_scope");
  if (!scope) return fail(scope.error());
  return *scope && **scope == "this_device";
}

}  // namespace km::model
