// Command bodies that read and replace the stored category list (the setting "categories").
// Each write replaces the whole list in one statement; nothing is notified, the next view that
// loads the categories sees the change (the parsed list is kept until the table changes).
// Synchronous.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/db.h"
#include "model/categories.h"
#include "model/category.h"

namespace km::commands {

Result<std::vector<model::CategoryDef>> get_categories(app::Db& db);

// Validates the list as given and stores it unchanged; a refused list stores nothing. A rule
// the views refuse passes when the stored list already holds it (model::validate_categories
// with the stored list kept).
Result<void> set_categories(app::Db& db, const std::vector<model::CategoryDef>& categories);

// Writes the stored list, indented, to path (absolute, ".json") and returns path as given. The
// file is replaced atomically, so a failed write keeps the previous file. A stored text that
// does not read as categories is exported as indented JSON, or as it stands when it is not JSON.
Result<std::string> export_categories(app::Db& db, std::string_view path);

struct ImportCategoriesResult {
  std::vector<model::CategoryDef> categories;  // as stored
  std::vector<std::string> dropped_reserved;   // the paths of dropped top-level "未分類" entries
};

// The largest category file an import reads: room for tens of thousands of categories.
inline constexpr uint64_t kCategoriesFileMaxBytes = 16 * 1024 * 1024;

// Reads a category list from path (absolute, ".json", a regular file of at most
// kCategoriesFileMaxBytes), drops top-level "未分類" entries, validates the rest and stores it
// in place of the previous list.
Result<ImportCategoriesResult> import_categories(app::Db& db, std::string_view path);

// Stores the built-in categories in the UI language (English for an unknown code, Japanese when
// none is set) and returns them.
Result<std::vector<model::CategoryDef>> reset_categories_to_default(app::Db& db);

// What the categorizer makes of each rule for one activity, for the editor's tester: the rule
// matches, does not, or is left out of matching (its pattern does not compile, or is costly).
// A rule left out answers with its model::RuleRefusal, by value, and by the refusal's name.
enum class RuleTestOutcome {
  Invalid = std::to_underlying(model::RuleRefusal::Invalid),
  Costly = std::to_underlying(model::RuleRefusal::Costly),
  Match,
  NoMatch,
};
inline constexpr std::array<std::string_view, 4> kRuleTestOutcomeNames = {
    model::kRuleRefusalNames[0], model::kRuleRefusalNames[1], "match", "no_match"};

// Compiles and tests the rules as the categorizer does (views::compile_category_rule and
// views::rule_matches); one outcome per rule, in order. Touches no stored state.
std::vector<RuleTestOutcome> test_category_rules(const std::vector<model::CategoryRule>& rules,
                                                 std::string_view app, std::string_view title,
                                                 std::string_view domain);

// Compact JSON forms of the results. A rule the views leave out of matching carries the member
// "refused": "invalid" or "costly" (model::category_rule_refusal), for the editor to show; the
// rule reader passes over it when the list comes back.
Result<nlohmann::ordered_json> categories_result_json(
    const std::vector<model::CategoryDef>& categories);
Result<nlohmann::ordered_json> import_result_json(const ImportCategoriesResult& result);

}  // namespace km::commands
