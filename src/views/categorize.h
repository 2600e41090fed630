// The categorizer: which user category a piece of activity (application, window title, web
// domain) belongs to. Unmatched activity gets the reserved top-level "未分類".
//
// The views take the compiled list from load_day_categories, which keeps it until the stored
// categories change; others compile_categories once per operation and categorize every piece
// with the same list. A deeper matching category beats a shallower one wherever it stands;
// among equally deep ones the earliest wins. Pure; any thread.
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

// One element per category, same order. A rule whose pattern does not compile, or compiles out
// of proportion to its text (build_bounded_rule_regex: a list stored before such rules were
// refused), is left out with one line on standard error; the stored list is not changed.
std::vector<CompiledCategory> compile_categories(const std::vector<model::CategoryDef>& defs);

// One rule as compile_categories compiles it (build_bounded_rule_regex); the error tells a
// costly pattern apart (model::is_costly_rule_error).
Result<CompiledRule> compile_category_rule(const model::CategoryRule& rule);

// Whether the rule matches the activity, as categorize tests it.
bool rule_matches(const CompiledRule& rule, std::string_view app, std::string_view title,
                  std::string_view domain);

// All rules of each field in one set, so that a text is scanned once for all of them; a field
// has no set when it has no rules or its set does not build (rules are then tried one by one).
// Immutable once built: matching through it is const and safe from any thread.
// The rules compiled over one alphabet (model::RuleAlphabet) share a set, searched in the text
// that alphabet maps; the others one set searched in the text itself.
struct CategoryFieldSets {
  struct FieldSet {
    std::unique_ptr<re2::RE2::Set> set;
    std::vector<size_t> category_of;  // set index → category index
    std::shared_ptr<const model::RuleAlphabet> alphabet;
  };
  std::array<std::vector<FieldSet>, 4> fields;  // empty: the field's rules are tried one by one
};

std::shared_ptr<const CategoryFieldSets> build_field_sets(
    const std::vector<CompiledCategory>& categories);

CategoryMatch categorize(std::string_view app, std::string_view title, std::string_view domain,
                         const std::vector<CompiledCategory>& categories);

// Category key → the category's own weight; the first category of a key decides, and a child
// never inherits its parent's weight.
CategoryWeights category_weight_map(const std::vector<model::CategoryDef>& defs);

// The categories of one request: compiled for matching, and their weights for the score.
struct DayCategories {
  std::vector<CompiledCategory> compiled;
  CategoryWeights weights;
  std::shared_ptr<const CategoryFieldSets> field_sets;  // of compiled; none: built per memo
};

// load_categories, compile_categories, category_weight_map and build_field_sets in one go,
// kept with the connection until the stored categories change (sqlite::cached_read): building
// them costs as much as the rules' programs, and every view asks for them.
Result<std::shared_ptr<const DayCategories>> load_day_categories(sqlite::Connection& conn);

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

  // Builds the field sets of the list for this memo alone.
  explicit CategoryMemo(const std::vector<CompiledCategory>& categories);
  // Shares the list's field sets when it has them.
  explicit CategoryMemo(const DayCategories& categories);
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

  CategoryMemo(const std::vector<CompiledCategory>& categories,
               std::shared_ptr<const CategoryFieldSets> sets);

  const Bits& field_bits(model::CategoryField field, TextMap<Bits>& cache, std::string_view text);

  const std::vector<CompiledCategory>& categories_;
  std::shared_ptr<const CategoryFieldSets> sets_;
  std::vector<Entry> entries_;  // one per category, then the fallback
  TextMap<Bits> app_bits_, title_bits_, combined_bits_, domain_bits_;
  std::string combined_;
  std::string mapped_;
};

}  // namespace km::views
