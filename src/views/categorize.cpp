#include "views/categorize.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "model/rule_alphabet.h"
#include "storage/read_cache.h"
#include "storage/settings_repo.h"

namespace km::views {
namespace {

std::string_view text_of(model::CategoryField field, std::string_view app, std::string_view title,
                         std::string_view domain, std::string_view combined) {
  switch (field) {
    case model::CategoryField::App:
      return app;
    case model::CategoryField::Title:
      return title;
    case model::CategoryField::Combined:
      return combined;
    case model::CategoryField::Domain:
      return domain;
  }
  return {};
}

}  // namespace

std::vector<CompiledCategory> compile_categories(const std::vector<model::CategoryDef>& defs) {
  std::vector<CompiledCategory> compiled;
  compiled.reserve(defs.size());
  for (const auto& def : defs) {
    CompiledCategory category{def.path, def.color, {}};
    for (const auto& rule : def.rules) {
      auto compiled = compile_category_rule(rule);
      if (!compiled) {
        std::fputs(fmt::format("[categorize] 不正な regex をスキップ: {} ({})\n", rule.value,
                               compiled.error().detail)
                       .c_str(),
                   stderr);
        continue;
      }
      category.rules.push_back(std::move(*compiled));
    }
    compiled.push_back(std::move(category));
  }
  return compiled;
}

Result<CompiledRule> compile_category_rule(const model::CategoryRule& rule) {
  auto regex = model::build_bounded_rule_regex(rule.match_type, rule.value, rule.ignore_case);
  if (!regex) return fail(regex.error());
  return CompiledRule{rule.field, std::move(*regex), rule.ignore_case};
}

bool rule_matches(const CompiledRule& rule, std::string_view app, std::string_view title,
                  std::string_view domain) {
  const std::string combined = fmt::format("{} {}", app, title);
  return rule.regex.search(text_of(rule.field, app, title, domain, combined));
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

CategoryWeights category_weight_map(const std::vector<model::CategoryDef>& defs) {
  CategoryWeights weights;
  weights.reserve(defs.size());
  for (const auto& def : defs) weights.try_emplace(category_key(def.path), def.weight);
  return weights;
}

Result<std::shared_ptr<const DayCategories>> load_day_categories(sqlite::Connection& conn) {
  using Shared = std::shared_ptr<const DayCategories>;
  return sqlite::cached_read<std::optional<std::string>, Shared>(
      conn, "day_categories", [&] { return storage::get_setting(conn, "categories"); },
      [](const std::optional<std::string>& text) -> Result<Shared> {
        auto defs = model::parse_categories(text.value_or("[]"));
        if (!defs) return fail(defs.error());
        auto categories = std::make_shared<DayCategories>();
        categories->compiled = compile_categories(*defs);
        categories->weights = category_weight_map(*defs);
        categories->field_sets = build_field_sets(categories->compiled);
        return Shared(std::move(categories));
      });
}

std::shared_ptr<const CategoryFieldSets> build_field_sets(
    const std::vector<CompiledCategory>& categories) {
  auto sets = std::make_shared<CategoryFieldSets>();
  for (size_t f = 0; f < sets->fields.size(); ++f) {
    const auto field = static_cast<model::CategoryField>(f);
    std::vector<CategoryFieldSets::FieldSet> built;
    const auto set_of = [&](const std::shared_ptr<const model::RuleAlphabet>& alphabet) {
      auto found =
          std::ranges::find_if(built, [&](const auto& s) { return s.alphabet == alphabet; });
      if (found != built.end()) return found;
      re2::RE2::Options options;
      options.set_log_errors(false);
      built.push_back(
          {std::make_unique<re2::RE2::Set>(options, re2::RE2::UNANCHORED), {}, alphabet});
      return std::prev(built.end());
    };
    bool usable = true;
    for (size_t c = 0; c < categories.size() && usable; ++c) {
      for (const auto& rule : categories[c].rules) {
        if (rule.field != field) continue;
        auto target = set_of(rule.regex.alphabet());
        // Each rule keeps its own case rule inside its group, as its own regex had it.
        const std::string grouped =
            (rule.ignore_case ? "(?i:" : "(?:") + rule.regex.pattern() + ")";
        if (target->set->Add(grouped, nullptr) < 0) {
          usable = false;
          break;
        }
        target->category_of.push_back(c);
      }
    }
    for (auto& field_set : built) usable = usable && field_set.set->Compile();
    if (usable) sets->fields[f] = std::move(built);
  }
  return sets;
}

CategoryMemo::CategoryMemo(const std::vector<CompiledCategory>& categories)
    : CategoryMemo(categories, build_field_sets(categories)) {}

CategoryMemo::CategoryMemo(const DayCategories& categories)
    : CategoryMemo(categories.compiled, categories.field_sets
                                            ? categories.field_sets
                                            : build_field_sets(categories.compiled)) {}

CategoryMemo::CategoryMemo(const std::vector<CompiledCategory>& categories,
                           std::shared_ptr<const CategoryFieldSets> sets)
    : categories_(categories), sets_(std::move(sets)) {
  entries_.reserve(categories.size() + 1);
  for (const auto& category : categories) {
    entries_.push_back({{category.path, category.color},
                        category_key(category.path),
                        is_uncategorized_path(category.path)});
  }
  entries_.push_back({{{std::string(kUncategorized)}, std::string(kUncategorizedColor)},
                      std::string(kUncategorized),
                      true});
}

CategoryMemo::~CategoryMemo() = default;

const CategoryMemo::Bits& CategoryMemo::field_bits(model::CategoryField field, TextMap<Bits>& cache,
                                                   std::string_view text) {
  if (auto found = cache.find(text); found != cache.end()) return found->second;
  Bits bits((categories_.size() + 63) / 64, 0);
  const auto& field_sets = sets_->fields[static_cast<size_t>(field)];
  bool matched_all = !field_sets.empty();
  std::vector<int> hits;
  for (const auto& field_set : field_sets) {
    std::string_view searched = text;
    if (field_set.alphabet) {
      field_set.alphabet->map(text, mapped_);
      searched = mapped_;
    }
    hits.clear();
    re2::RE2::Set::ErrorInfo error{};
    const bool matched =
        field_set.set->Match(re2::StringPiece(searched.data(), searched.size()), &hits, &error);
    if (!matched && error.kind != re2::RE2::Set::kNoError) {
      matched_all = false;
      break;
    }
    for (int hit : hits) {
      const size_t c = field_set.category_of[static_cast<size_t>(hit)];
      bits[c / 64] |= uint64_t{1} << (c % 64);
    }
  }
  if (matched_all) return cache.emplace(std::string(text), std::move(bits)).first->second;
  // A set ran out of memory on this text: try the rules one by one, the text mapped once into
  // each alphabet they use.
  std::ranges::fill(bits, 0);
  std::map<const model::RuleAlphabet*, std::string> mapped_by_alphabet;
  const auto searched = [&](const model::RuleRegex& regex) -> std::string_view {
    const model::RuleAlphabet* alphabet = regex.alphabet().get();
    if (!alphabet) return text;
    auto [it, added] = mapped_by_alphabet.try_emplace(alphabet);
    if (added) alphabet->map(text, it->second);
    return it->second;
  };
  for (size_t c = 0; c < categories_.size(); ++c) {
    for (const auto& rule : categories_[c].rules) {
      if (rule.field == field && rule.regex.search_mapped(searched(rule.regex))) {
        bits[c / 64] |= uint64_t{1} << (c % 64);
        break;
      }
    }
  }
  return cache.emplace(std::string(text), std::move(bits)).first->second;
}

const CategoryMemo::Entry& CategoryMemo::get(std::string_view app, std::string_view title,
                                             std::string_view domain) {
  combined_.assign(app);
  combined_ += ' ';
  combined_ += title;
  const Bits& by_app = field_bits(model::CategoryField::App, app_bits_, app);
  const Bits& by_title = field_bits(model::CategoryField::Title, title_bits_, title);
  const Bits& by_combined = field_bits(model::CategoryField::Combined, combined_bits_, combined_);
  const Bits& by_domain = field_bits(model::CategoryField::Domain, domain_bits_, domain);

  // The earliest of the deepest matching categories, as categorize() decides.
  size_t best = categories_.size();
  for (size_t word = 0; word < by_app.size(); ++word) {
    uint64_t matched = by_app[word] | by_title[word] | by_combined[word] | by_domain[word];
    while (matched != 0) {
      const size_t c = word * 64 + static_cast<size_t>(__builtin_ctzll(matched));
      matched &= matched - 1;
      if (best == categories_.size() ||
          categories_[c].path.size() > categories_[best].path.size()) {
        best = c;
      }
    }
  }
  return entries_[best];
}

}  // namespace km::views
