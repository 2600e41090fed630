#include "collectors/exclusion.h"

#include <fmt/format.h>

#include <cstdio>

namespace km::collectors {

using model::ExcludeField;

std::optional<CompiledExcludeRule> compile_exclude_rule(const model::ExcludeRule& rule) {
  auto regex = model::build_rule_regex(rule.match_type, rule.value, rule.ignore_case);
  if (!regex) {
    std::fputs(fmt::format("[exclude] 不正な正規表現をスキップ: {} ({})\n", rule.value,
                           regex.error().detail)
                   .c_str(),
               stderr);
    return std::nullopt;
  }
  return CompiledExcludeRule{std::move(*regex), rule.field};
}

bool ExcludeCache::refresh(const std::vector<model::ExcludeRule>& rules) {
  if (rules == source_) return false;
  source_ = rules;
  compiled_.clear();
  for (const auto& rule : source_) {
    if (auto compiled = compile_exclude_rule(rule)) compiled_.push_back(std::move(*compiled));
  }
  return true;
}

bool ExcludeCache::is_excluded(std::string_view app, std::string_view title,
                               std::string_view domain) const {
  for (const auto& rule : compiled_) {
    bool hit = false;
    switch (rule.field) {
      case ExcludeField::App:
        hit = rule.regex.search(app);
        break;
      case ExcludeField::Title:
        hit = rule.regex.search(title);
        break;
      case ExcludeField::Domain:
        hit = rule.regex.search(domain);
        break;
      case ExcludeField::Any:
        hit = rule.regex.search(app) || rule.regex.search(title);
        break;
    }
    if (hit) return true;
  }
  return false;
}

}  // namespace km::collectors
