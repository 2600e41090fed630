// The categorizer: which user category a piece of activity (application, window title, web
// domain) belongs to. Unmatched activity gets the reserved top-level "未分類".
//
// compile_categories once per operation (one view, report or analytics request), then
// categorize every piece with the same list. A deeper matching category beats a shallower one
// wherever it stands; among equally deep ones the earliest wins. Pure; any thread.
#pragma once

#include <re2/set.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/categories.h"
#include "model/rule_regex.h"
#include "views/category_key.h"
#include "views/score.h"

namespace km::views {

struct CompiledRule {
  model::CategoryField field;
  model::RuleRegex regex;
  bool ignore_case = true;
};

struct CompiledCategory {
  std::vector<std::string> path;
  std::string color;
  std::vector<CompiledRule> rules;  // stored order, without rules that failed to compile
};

struct CategoryMatch {
  std::vector<std::string> path;
  std::string color;
  bool operator==(const CategoryMatch&) const = default;
};

// One element per category, same order. A rule whose pattern does not compile is left out with
// one line on standard error; the stored list is not changed.
std::vector<CompiledCategory> compile_categories(const std::vector<model::CategoryDef>& defs);

CategoryMatch categorize(std::string_view app, std::string_view title, std::string_view domain,
                         const std::vector<CompiledCategory>& categories);

// Category key → the category's own weight; the first category of a key decides, and a child
// never inherits its parent's weight.
CategoryWeights category_weight_map(const std::vector<model::CategoryDef>& defs);

// The categories of one request: compiled for matching, and their weights for the score.
struct DayCategories {
  std::vector<CompiledCategory> compiled;
  CategoryWeights weights;
};

// load_categories, compile_categories and category_weight_map in one go.
Result<DayCategories> load_day_categories(sqlite::Connection& conn);

// categorize for many pieces of one request, giving the same answers. Whether a rule matches
// depends only on the text of its field, and most events of a day repeat the same texts: so
// each distinct application, title, combined text and domain is run through the rules of its
// field once (all of them in one scan), and a piece's match is the union of its parts. Lives as
// long as one request; not thread-safe.
class CategoryMemo {
 public:
  struct Entry {
    CategoryMatch match;
    std::string key;
    bool uncategorized = false;
  };

  explicit CategoryMemo(const std::vector<CompiledCategory>& categories);
  ~CategoryMemo();

  // The reference stays valid for the memo's lifetime.
  const Entry& get(std::string_view app, std::string_view title, std::string_view domain);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // One bit per category: some rule of the field matched.
  using Bits = std::vector<uint64_t>;
  template <class V>
  using TextMap = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

  // All rules of one field in one set, so that a text is scanned once for all of them; none
  // when the field has no rules or the set does not build (rules are then tried one by one).
  struct FieldSet {
    std::unique_ptr<re2::RE2::Set> set;
    std::vector<size_t> category_of;  // set index → category index
  };

  const Bits& field_bits(model::CategoryField field, TextMap<Bits>& cache, std::string_view text);

  const std::vector<CompiledCategory>& categories_;
  std::array<FieldSet, 4> sets_;
  std::vector<Entry> entries_;  // one per category, then the fallback
  TextMap<Bits> app_bits_, title_bits_, combined_bits_, domain_bits_;
  std::string combined_;
};

}  // namespace km::views
