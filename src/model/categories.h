// The stored category list: reading it (with the upgrade of the legacy one-rule form), the check
// every list passes before a command stores it, and the one-time steps that seed the built-ins
// and rewrite legacy rules in the stored text.
//
// Nothing is cached: every load reads the settings table. Database functions need the caller to
// hold the Db lock.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "model/category.h"
#include "storage/sqlite.h"

namespace km::model {

// The list under "categories" ("[]" when absent); Serialization when the text does not read.
Result<std::vector<CategoryDef>> load_categories(sqlite::Connection& conn);

// Parses the text (a repeated key keeps its last value), upgrades legacy elements, reads the
// list; a failure is Serialization with the parser's or the reader's message.
Result<std::vector<CategoryDef>> parse_categories(std::string_view text);

// An object without "rules" gets them from its legacy "rule" member (removed): one combined
// regex rule when "rule" is {"type":"regex",...}, none otherwise. Anything else stays as it is.
void upgrade_legacy_category_rule(nlohmann::json& element);

// The first problem, as an Other error with its message: the reserved top-level name, an empty
// path, a weight outside -2..+2, a blank rule value, a regex that does not compile, a regex
// whose compiled size is out of proportion (build_bounded_rule_regex; kCostlyRuleMessage with
// the category's path joined by "/" and the rule's value).
Result<void> validate_categories(const std::vector<CategoryDef>& categories);

// The same, except that a refused rule the kept list (the one stored) already holds passes, as
// many times as it holds it: a list that came with such a rule (from a peer, or stored before
// the bound) can still be edited, the rule staying refused until it is changed.
Result<void> validate_categories(const std::vector<CategoryDef>& categories,
                                 const std::vector<CategoryDef>& kept);

// Why the views leave a rule out of matching: its pattern does not compile, or compiles out of
// proportion (build_bounded_rule_regex). None for a rule they match with.
enum class RuleRefusal { Invalid, Costly };
inline constexpr std::array<std::string_view, 2> kRuleRefusalNames = {"invalid", "costly"};
std::optional<RuleRefusal> category_rule_refusal(const CategoryRule& rule);
// The refusal a failed build_bounded_rule_regex stands for.
RuleRefusal rule_refusal_of(const AppError& error);

inline constexpr std::string_view kCostlyRuleMessage =
    "カテゴリ「{}」の正規表現は大きすぎて照合が重くなるため使えません: {}";

// Once (flag "categories_seeded"): an empty list becomes the built-ins in the stored language.
Result<void> seed_categories(sqlite::Connection& conn);

// Once (flag "category_rules_migrated"): rewrites legacy elements of the stored text.
Result<void> migrate_category_rules(sqlite::Connection& conn);

}  // namespace km::model
