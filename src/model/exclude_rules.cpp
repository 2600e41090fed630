#include "model/exclude_rules.h"

#include "model/rule_json.h"
#include "storage/settings_repo.h"
#include "util/json_parse.h"
#include "util/unicode_text.h"

namespace km::model {
Result<ExcludeRule> exclude_rule_from_value(const util::Json& value) {
  return read_match_rule<ExcludeRule>(value, "ExcludeRule", kExcludeFieldNames);
}

Result<std::vector<ExcludeRule>> parse_exclude_rules(std::string_view text) {
  auto value = util::parse_json_strict(text);
  if (!value) return fail(value.error());
  return util::read_list<ExcludeRule>(*value, exclude_rule_from_value);
}

util::Json exclude_rule_to_value(const ExcludeRule& rule) {
  return match_rule_to_value(rule, kExcludeFieldNames);
}

Result<std::string> exclude_rules_to_json(const std::vector<ExcludeRule>& rules) {
  util::Json list = util::Json::array();
  for (const auto& rule : rules) list.push_back(exclude_rule_to_value(rule));
  return util::dump_json(list);
}

Result<void> validate_exclude_rules(const std::vector<ExcludeRule>& rules) {
  for (const auto& rule : rules) {
    if (util::is_blank(rule.value)) return fail_other("除外ルールの値が空です");
    if (rule.match_type == MatchType::Regex &&
        !build_rule_regex(MatchType::Regex, rule.value, rule.ignore_case)) {
      return fail_other("正規表現が不正です: " + rule.value);
    }
  }
  return {};
}

std::vector<ExcludeRule> apps_to_exclude_rules(const std::vector<std::string>& apps) {
  std::vector<ExcludeRule> rules;
  rules.reserve(apps.size());
  for (const auto& app : apps) {
    // Escaped: a name such as "notepad++" is no valid pattern as it stands, and a rule that
    // does not compile would let the application be recorded after all.
    rules.push_back({ExcludeField::App, MatchType::Regex, escape_rule_literal(app), false});
  }
  return rules;
}

Result<void> migrate_exclude_apps(sqlite::Connection& conn) {
  auto done = storage::setting_is_true(conn, "exclude_rules_migrated");
  if (!done) return fail(done.error());
  if (*done) return {};

  auto apps_text = storage::get_setting(conn, "exclude_apps");
  if (!apps_text) return fail(apps_text.error());
  std::vector<std::string> apps;
  if (*apps_text) {
    if (auto parsed = util::parse_json_strict(**apps_text)) {
      if (auto names = util::read_string_list(*parsed)) apps = std::move(*names);
    }
  }

  auto rules_text = storage::get_setting(conn, "exclude_rules");
  if (!rules_text) return fail(rules_text.error());
  std::vector<ExcludeRule> existing;
  if (*rules_text) {
    if (auto parsed = parse_exclude_rules(**rules_text)) existing = std::move(*parsed);
  }

  if (existing.empty() && !apps.empty()) {
    auto text = exclude_rules_to_json(apps_to_exclude_rules(apps));
    if (!text) return fail(text.error());
    if (auto stored = storage::set_setting(conn, "exclude_rules", *text); !stored) return stored;
  }
  return storage::set_setting(conn, "exclude_rules_migrated", "true");
}

}  // namespace km::model
