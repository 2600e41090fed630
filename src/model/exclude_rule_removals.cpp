#include "model/exclude_rule_removals.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "storage/settings_repo.h"
#include "util/json_parse.h"

namespace km::model {

Result<std::vector<ExcludeRuleRemoval>> read_exclude_rule_removals(sqlite::Connection& conn) {
  auto stored = storage::get_setting(conn, kExcludeRuleRemovalsKey);
  if (!stored) return fail(stored.error());
  std::vector<ExcludeRuleRemoval> removals;
  if (!*stored) return removals;
  auto value = util::Json::parse(**stored, nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return removals;
  for (const auto& entry : value) {
    if (!entry.is_object() || !entry.contains("rule") || !entry.contains("at") ||
        !entry["at"].is_string()) {
      continue;
    }
    auto rule = exclude_rule_from_value(entry["rule"]);
    if (!rule) continue;
    removals.push_back({std::move(*rule), entry["at"].get<std::string>()});
  }
  return removals;
}

Result<void> note_exclude_rule_removals(sqlite::Connection& conn,
                                        const std::vector<ExcludeRule>& before,
                                        const std::vector<ExcludeRule>& after,
                                        std::string_view at) {
  std::vector<ExcludeRule> removed;
  for (const ExcludeRule& rule : before) {
    if (std::ranges::find(after, rule) == after.end()) removed.push_back(rule);
  }
  if (removed.empty()) return {};
  auto removals = read_exclude_rule_removals(conn);
  if (!removals) return fail(removals.error());
  for (ExcludeRule& rule : removed) {
    std::erase_if(*removals, [&](const ExcludeRuleRemoval& r) { return r.rule == rule; });
    removals->push_back({std::move(rule), std::string(at)});
  }
  util::Json list = util::Json::array();
  for (const auto& removal : *removals) {
    list.push_back({{"rule", exclude_rule_to_value(removal.rule)}, {"at", removal.at}});
  }
  auto text = util::dump_json(list);
  if (!text) return fail(text.error());
  return storage::set_setting(conn, kExcludeRuleRemovalsKey, *text);
}

Result<void> note_exclude_rule_removals(sqlite::Connection& conn, std::string_view before,
                                        std::string_view after, std::string_view at) {
  auto read = [](std::string_view text) {
    return parse_exclude_rules(text).value_or(std::vector<ExcludeRule>());
  };
  return note_exclude_rule_removals(conn, read(before), read(after), at);
}

}  // namespace km::model
