// Compiling the built-in category rules and matching window texts against them, as the
// categorizer does for every event of a day: first matching rule wins, so an unmatched text
// is tried against every rule. "long" uses a 2,000-character title to show the linear cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/category.h"
#include "model/rule_regex.h"

namespace {

using namespace km::model;

std::vector<RuleRegex> compiled_builtins() {
  std::vector<RuleRegex> rules;
  for (const auto& category : default_categories(km::util::Lang::En)) {
    for (const auto& rule : category.rules) {
      rules.push_back(*build_rule_regex(rule.match_type, rule.value, rule.ignore_case));
    }
  }
  return rules;
}

void BM_CompileBuiltins(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(compiled_builtins());
}
BENCHMARK(BM_CompileBuiltins);

void BM_MatchTitle(benchmark::State& state, std::string text) {
  const auto rules = compiled_builtins();
  for (auto _ : state) {
    int hit = -1;
    for (size_t i = 0; i < rules.size() && hit < 0; ++i) {
      if (rules[i].search(text)) hit = static_cast<int>(i);
    }
    benchmark::DoNotOptimize(hit);
  }
}
BENCHMARK_CAPTURE(BM_MatchTitle, early, std::string("code main.rs - VS Code"));
BENCHMARK_CAPTURE(BM_MatchTitle, unmatched, std::string("thunar /home/user/Pictures/holiday"));
BENCHMARK_CAPTURE(BM_MatchTitle, japanese, std::string("firefox Xで投稿 / ホーム"));
BENCHMARK_CAPTURE(BM_MatchTitle, long, std::string(2000, 'a') + " unmatched");

}  // namespace

BENCHMARK_MAIN();
