// Exclusion rules: the records of the "exclude_rules" setting, their JSON forms, the check made
// before a list is saved, and the one-time move of the legacy "exclude_apps" list into rules.
//
// Matching at collection time belongs to the collector. Nothing here keeps state; the database
// functions need the caller to hold the Db lock.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/rule_regex.h"
#include "storage/sqlite.h"
#include "util/json_reader.h"

namespace km::model {

enum class ExcludeField { App, Title, Domain, Any };

inline constexpr std::array<std::string_view, 4> kExcludeFieldNames = {"app", "title", "domain",
                                                                       "any"};

struct ExcludeRule {
  ExcludeField field = ExcludeField::App;
  MatchType match_type = MatchType::Contains;
  std::string value;
  bool ignore_case = true;

  bool operator==(const ExcludeRule&) const = default;
};

// One rule from a parsed value: the object form (a missing "ignore_case" reads as true) or the
// positional form [field, match_type, value, ignore_case?].
Result<ExcludeRule> exclude_rule_from_value(const util::Json& value);

// The whole text must be one JSON array of rules; a member given twice is refused.
Result<std::vector<ExcludeRule>> parse_exclude_rules(std::string_view text);

util::Json exclude_rule_to_value(const ExcludeRule& rule);
// Compact: [{"field":..,"match_type":..,"value":..,"ignore_case":..},...] without white space.
Result<std::string> exclude_rules_to_json(const std::vector<ExcludeRule>& rules);

// Refuses a blank value ("除外ルールの値が空です") and a regex that does not compile
// ("正規表現が不正です: {value}"), rule by rule, stopping at the first.
Result<void> validate_exclude_rules(const std::vector<ExcludeRule>& rules);

// One app rule per name, matching the name literally and case-sensitively anywhere in the
// executable name.
std::vector<ExcludeRule> apps_to_exclude_rules(const std::vector<std::string>& apps);

// Once (flag "exclude_rules_migrated"): turns a legacy "exclude_apps" list into rules when no
// exclusion rule exists yet.
Result<void> migrate_exclude_apps(sqlite::Connection& conn);

}  // namespace km::model
