// The category records: a category's path, colour, productivity weight and the rules that put
// activity into it. The whole list is the JSON text of the setting "categories".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/rule_regex.h"
#include "util/lang.h"

namespace km::model {

// Which text of an activity a rule tests; "combined" is the app name, a space and the title.
enum class CategoryField { App, Title, Combined, Domain };

inline constexpr std::array<std::string_view, 4> kCategoryFieldNames = {"app", "title", "combined",
                                                                        "domain"};

struct CategoryRule {
  CategoryField field = CategoryField::Combined;
  MatchType match_type = MatchType::Contains;
  std::string value;
  bool ignore_case = true;

  bool operator==(const CategoryRule&) const = default;
};

struct CategoryDef {
  // Names from the top level down; the key elsewhere is the path joined with "/".
  std::vector<std::string> path;
  // Tried in order; a category without rules only groups the ones below it.
  std::vector<CategoryRule> rules;
  std::string color;
  // -2..+2; none leaves the category out of the productivity score.
  std::optional<int8_t> weight;

  bool operator==(const CategoryDef&) const = default;
};

// The top-level name of unmatched activity; no stored category may have it as its whole path.
inline constexpr std::string_view kUncategorizedName = "未分類";
inline constexpr std::string_view kUncategorizedColor = "#6B7280";

// The nine built-in categories with names in the language.
std::vector<CategoryDef> default_categories(util::Lang lang);

}  // namespace km::model
