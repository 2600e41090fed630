// The model's proposals for uncategorised activity: what a suggestion is, how a free-text
// answer becomes a list of them, which are thrown away, how each is marked as naming a new or
// an existing category, and their written form. Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/category.h"
#include "util/app_error.h"

namespace km::reports {

// Texts rather than enums: an unexpected value is dropped by filtering, not a decode error.
struct SuggestedRule {
  std::string field;       // "app", "title" or "domain"
  std::string match_type;  // "contains" or "regex"
  std::string value;
  bool ignore_case = true;
  bool operator==(const SuggestedRule&) const = default;
};

struct CategorySuggestion {
  std::string kind;  // "app", "domain" or "title"
  std::string value;
  std::vector<std::string> suggested_path;
  bool is_new = false;
  SuggestedRule rule;
  std::optional<float> confidence;
  bool operator==(const CategorySuggestion&) const = default;
};

// The suggestions of the first JSON array in the answer (code fences removed first) that pass
// is_valid_suggestion, in order. Other errors for no array and for an array that does not
// decode (one bad element fails the whole answer).
Result<std::vector<CategorySuggestion>> parse_category_suggestions(std::string_view answer);

bool is_valid_suggestion(const CategorySuggestion& suggestion);
std::vector<CategorySuggestion> filter_suggestions(std::vector<CategorySuggestion> suggestions);

// The paths, joined with "/", of the categories that have at least one rule.
std::unordered_set<std::string> leaf_paths(const std::vector<model::CategoryDef>& categories);

// Sets is_new: the joined path is not among the leaf paths.
std::vector<CategorySuggestion> mark_new_suggestions(
    std::vector<CategorySuggestion> suggestions, const std::vector<model::CategoryDef>& categories);

// A compact JSON array with every key in its fixed order; confidence as the shortest decimal
// that reads back as the same 32-bit float, null when absent or not finite.
std::string category_suggestions_json(const std::vector<CategorySuggestion>& suggestions);

}  // namespace km::reports
