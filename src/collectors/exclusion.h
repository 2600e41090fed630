// Exclusion rules applied to samples: a cache that compiles the rule list only when it
// changes, and the test of one sample (app, title, domain) against it.
//
// Not thread-safe: the cache belongs to one collector task.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "model/exclude_rules.h"
#include "model/rule_regex.h"

namespace km::collectors {

struct CompiledExcludeRule {
  model::RuleRegex regex;
  model::ExcludeField field;
};

// The rule's expression, or none for a pattern that does not compile (the rule is then
// skipped, and a line saying so goes to standard error).
std::optional<CompiledExcludeRule> compile_exclude_rule(const model::ExcludeRule& rule);

class ExcludeCache {
 public:
  // Brings the compiled rules up to date; true when the list differed (same rules in the same
  // order count as unchanged) and was compiled again.
  bool refresh(const std::vector<model::ExcludeRule>& rules);

  // True when any compiled rule finds its text: app, title or domain by the rule's field, and
  // for "any" the app first, then the title (never the domain).
  bool is_excluded(std::string_view app, std::string_view title, std::string_view domain) const;

  size_t compiled_count() const { return compiled_.size(); }

 private:
  std::vector<model::ExcludeRule> source_;
  std::vector<CompiledExcludeRule> compiled_;
};

}  // namespace km::collectors
