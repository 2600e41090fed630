#include "reports/categorize.h"

#include <fmt/format.h>

#include <cstdio>

namespace km::reports {
namespace {

std::string_view text_of(services::CategoryField field, std::string_view app,
                         std::string_view title, std::string_view domain,
                         std::string_view combined) {
  switch (field) {
    case services::CategoryField::App:
      return app;
    case services::CategoryField::Title:
      return title;
    case services::CategoryField::Combined:
      return combined;
    case services::CategoryField::Domain:
      return domain;
  }
  return {};
}

}  // namespace

std::vector<CompiledCategory> compile_categories(const std::vector<services::CategoryDef>& defs) {
  std::vector<CompiledCategory> compiled;
  compiled.reserve(defs.size());
  for (const auto& def : defs) {
    CompiledCategory category{def.path, def.color, {}};
    for (const auto& rule : def.rules) {
      auto regex = services::build_rule_regex(rule.match_type, rule.value, rule.ignore_case);
      if (!regex) {
        std::fputs(fmt::format("[categorize] 不正な regex をスキップ: {} ({})\n", rule.value,
                               regex.error().detail)
                       .c_str(),
                   stderr);
        continue;
      }
      category.rules.push_back({rule.field, std::move(*regex)});
    }
    compiled.push_back(std::move(category));
  }
  return compiled;
}

CategoryMatch categorize(std::string_view app, std::string_view title, std::string_view domain,
                         const std::vector<CompiledCategory>& categories) {
  const std::string combined = fmt::format("{} {}", app, title);
  const CompiledCategory* best = nullptr;
  for (const auto& category : categories) {
    // A category no deeper than the best cannot replace it, so its rules need no test.
    if (best && category.path.size() <= best->path.size()) continue;
    for (const auto& rule : category.rules) {
      if (rule.regex.search(text_of(rule.field, app, title, domain, combined))) {
        best = &category;
        break;
      }
    }
  }
  if (!best) return {{std::string(kUncategorized)}, std::string(kUncategorizedColor)};
  return {best->path, best->color};
}

CategoryWeights category_weight_map(const std::vector<services::CategoryDef>& defs) {
  CategoryWeights weights;
  weights.reserve(defs.size());
  for (const auto& def : defs) weights.try_emplace(category_key(def.path), def.weight);
  return weights;
}

Result<DayCategories> load_day_categories(sqlite::Connection& conn) {
  auto defs = services::load_categories(conn);
  if (!defs) return fail(defs.error());
  return DayCategories{compile_categories(*defs), category_weight_map(*defs)};
}

CategoryMemo::CategoryMemo(const std::vector<CompiledCategory>& categories)
    : categories_(categories) {}

const CategoryMemo::Bits& CategoryMemo::field_bits(services::CategoryField field,
                                                   TextMap<Bits>& cache, std::string_view text) {
  if (auto found = cache.find(text); found != cache.end()) return found->second;
  Bits bits((categories_.size() + 63) / 64, 0);
  for (size_t c = 0; c < categories_.size(); ++c) {
    for (const auto& rule : categories_[c].rules) {
      if (rule.field == field && rule.regex.search(text)) {
        bits[c / 64] |= uint64_t{1} << (c % 64);
        break;
      }
    }
  }
  return cache.emplace(std::string(text), std::move(bits)).first->second;
}

const CategoryMemo::Entry& CategoryMemo::get(std::string_view app, std::string_view title,
                                             std::string_view domain) {
  // Length-prefixed parts, so no text can stand for another split of the same bytes.
  scratch_.clear();
  for (std::string_view part : {app, title, domain}) {
    scratch_ += std::to_string(part.size());
    scratch_ += ':';
    scratch_ += part;
  }
  if (auto found = entries_.find(std::string_view(scratch_)); found != entries_.end()) {
    return found->second;
  }
  std::string triple = scratch_;
  const std::string combined = fmt::format("{} {}", app, title);
  const Bits& by_app = field_bits(services::CategoryField::App, app_bits_, app);
  const Bits& by_title = field_bits(services::CategoryField::Title, title_bits_, title);
  const Bits& by_combined = field_bits(services::CategoryField::Combined, combined_bits_, combined);
  const Bits& by_domain = field_bits(services::CategoryField::Domain, domain_bits_, domain);

  // The earliest of the deepest matching categories, as categorize() decides.
  const CompiledCategory* best = nullptr;
  for (size_t c = 0; c < categories_.size(); ++c) {
    const uint64_t mask = uint64_t{1} << (c % 64);
    const size_t word = c / 64;
    if (!((by_app[word] | by_title[word] | by_combined[word] | by_domain[word]) & mask)) continue;
    if (!best || categories_[c].path.size() > best->path.size()) best = &categories_[c];
  }
  Entry entry;
  entry.match =
      best ? CategoryMatch{best->path, best->color}
           : CategoryMatch{{std::string(kUncategorized)}, std::string(kUncategorizedColor)};
  entry.key = category_key(entry.match.path);
  entry.uncategorized = is_uncategorized_path(entry.match.path);
  return entries_.emplace(std::move(triple), std::move(entry)).first->second;
}

}  // namespace km::reports
