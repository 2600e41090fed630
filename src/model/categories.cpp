#include "model/categories.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "model/category_json.h"
#include "storage/read_cache.h"
#include "storage/settings_repo.h"
#include "util/json_parse.h"
#include "util/unicode_text.h"

namespace km::model {

Result<std::vector<CategoryDef>> load_categories(sqlite::Connection& conn) {
  return sqlite::cached_read<std::optional<std::string>, std::vector<CategoryDef>>(
      conn, "categories", [&] { return storage::get_setting(conn, "categories"); },
      [](const std::optional<std::string>& text) { return parse_categories(text.value_or("[]")); });
}

Result<std::vector<CategoryDef>> parse_categories(std::string_view text) {
  auto value = util::parse_json(text);
  if (!value) return fail(value.error());
  if (value->is_array()) {
    for (auto& element : *value) upgrade_legacy_category_rule(element);
  }
  return categories_from_value(*value);
}

void upgrade_legacy_category_rule(nlohmann::json& element) {
  if (!element.is_object() || element.contains("rules")) return;
  nlohmann::json rules = nlohmann::json::array();
  if (auto legacy = element.find("rule"); legacy != element.end()) {
    const nlohmann::json& rule = *legacy;
    if (rule.is_object()) {
      auto type = rule.find("type");
      if (type != rule.end() && type->is_string() &&
          type->get_ref<const std::string&>() == "regex") {
        auto pattern = rule.find("regex");
        auto ignore_case = rule.find("ignore_case");
        nlohmann::json upgraded = nlohmann::json::object();
        upgraded["field"] = "combined";
        upgraded["match_type"] = "regex";
        upgraded["value"] =
            pattern != rule.end() && pattern->is_string() ? pattern->get<std::string>() : "";
        upgraded["ignore_case"] = ignore_case != rule.end() && ignore_case->is_boolean()
                                      ? ignore_case->get<bool>()
                                      : true;
        rules.push_back(std::move(upgraded));
      }
    }
    element.erase(legacy);
  }
  element["rules"] = std::move(rules);
}

std::optional<RuleRefusal> category_rule_refusal(const CategoryRule& rule) {
  auto regex = build_bounded_rule_regex(rule.match_type, rule.value, rule.ignore_case);
  if (regex) return std::nullopt;
  return rule_refusal_of(regex.error());
}

RuleRefusal rule_refusal_of(const AppError& error) {
  return is_costly_rule_error(error) ? RuleRefusal::Costly : RuleRefusal::Invalid;
}

namespace {

Result<void> check_categories(const std::vector<CategoryDef>& categories,
                              const std::vector<CategoryDef>* kept) {
  // Each stored rule lets one copy through, wherever the list now has it (a category renamed or
  // moved keeps its rules); a further copy is new.
  std::vector<const CategoryRule*> unclaimed;
  if (kept) {
    for (const auto& category : *kept) {
      for (const auto& rule : category.rules) unclaimed.push_back(&rule);
    }
  }
  const auto claim = [&](const CategoryRule& rule) {
    auto found = std::ranges::find_if(unclaimed, [&](const auto* held) { return *held == rule; });
    if (found == unclaimed.end()) return false;
    unclaimed.erase(found);
    return true;
  };
  for (const auto& category : categories) {
    if (category.path.size() == 1 && category.path[0] == kUncategorizedName) {
      return fail_other(
          fmt::format("「{}」は未分類用の予約名のためカテゴリ名に使えません", kUncategorizedName));
    }
    if (category.path.empty()) return fail_other("カテゴリのパスが空です");
    if (category.weight && (*category.weight < -2 || *category.weight > 2)) {
      return fail_other(fmt::format("生産性の重みは -2〜+2 で指定してください（不正値: {}）",
                                    int{*category.weight}));
    }
    for (const auto& rule : category.rules) {
      if (util::is_blank(rule.value)) return fail_other("カテゴリルールの値が空です");
      if (rule.match_type != MatchType::Regex) continue;
      auto refusal = category_rule_refusal(rule);
      if (!refusal || claim(rule)) continue;
      if (*refusal == RuleRefusal::Costly) {
        return fail_other(
            fmt::format(kCostlyRuleMessage, fmt::join(category.path, "/"), rule.value));
      }
      return fail_other("正規表現が不正です: " + rule.value);
    }
  }
  return {};
}

}  // namespace

Result<void> validate_categories(const std::vector<CategoryDef>& categories) {
  return check_categories(categories, nullptr);
}

Result<void> validate_categories(const std::vector<CategoryDef>& categories,
                                 const std::vector<CategoryDef>& kept) {
  return check_categories(categories, &kept);
}

Result<void> seed_categories(sqlite::Connection& conn) {
  auto done = storage::setting_is_true(conn, "categories_seeded");
  if (!done) return fail(done.error());
  if (*done) return {};
  auto current = load_categories(conn);
  if (!current) return fail(current.error());
  if (current->empty()) {
    auto language = storage::get_setting(conn, "language");
    if (!language) return fail(language.error());
    const util::Lang lang = util::lang_from_code(language->value_or("ja"));
    std::string text;
    if (auto written = write_categories_json(default_categories(lang), text); !written) {
      return written;
    }
    if (auto stored = storage::set_setting(conn, "categories", text); !stored) return stored;
  }
  return storage::set_setting(conn, "categories_seeded", "true");
}

Result<void> migrate_category_rules(sqlite::Connection& conn) {
  auto done = storage::setting_is_true(conn, "category_rules_migrated");
  if (!done) return fail(done.error());
  if (*done) return {};
  auto text = storage::get_setting(conn, "categories");
  if (!text) return fail(text.error());
  if (*text) {
    auto value = util::parse_json(**text);
    bool changed = false;
    if (value && value->is_array()) {
      for (auto& element : *value) {
        if (element.is_object() && element.contains("rules")) continue;
        upgrade_legacy_category_rule(element);
        changed = true;
      }
    }
    if (changed) {
      auto rewritten = util::dump_json(*value);
      if (!rewritten) return fail(rewritten.error());
      if (auto stored = storage::set_setting(conn, "categories", *rewritten); !stored) {
        return stored;
      }
    }
  }
  return storage::set_setting(conn, "category_rules_migrated", "true");
}

}  // namespace km::model
