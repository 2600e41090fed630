#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "views/printers.h"
#include "views/score.h"
#include "views/time_buckets.h"
#include "views/totals.h"
#include "views/view_json.h"

namespace km::views {
namespace {

TEST(Totals, SumByKeyOrdersBySecondsThenBytes) {
  KeyPairs pairs = {{"a", 5}, {"B", 10},       {"ab", 10}, {"a", 5},
                    {"c", 1}, {"Work/Dev", 3}, {"Work", 3}};
  const KeyPairs expected = {{"B", 10},   {"a", 10},       {"ab", 10},
                             {"Work", 3}, {"Work/Dev", 3}, {"c", 1}};
  EXPECT_EQ(sum_by_key(pairs), expected);
}

TEST(Totals, FirstColouredRowDecidesMergedColour) {
  KeyPairs pairs;
  KeyColors colors;
  collect_span_items(pairs, colors, {{"Work", 100, std::nullopt}, {"Play", 50, "#222222"}});
  collect_span_items(pairs, colors, {{"Work", 30, "#111111"}, {"Play", 70, "#333333"}});
  const std::vector<KeySeconds> expected = {{"Work", 130, "#111111"}, {"Play", 120, "#222222"}};
  EXPECT_EQ(collect_intervals(pairs, colors), expected);
  EXPECT_EQ(collect_intervals({{"x", 1}}, colors),
            (std::vector<KeySeconds>{{"x", 1, std::nullopt}}));
}

TEST(Totals, DominantColourTakesMostSecondsThenSmallerText) {
  ColorTally tally;
  tally.add("code", "#3B82F6", 600);
  tally.add("code", "#111111", 600);
  tally.add("shell", "#AAAAAA", 100);
  tally.add("shell", "#BBBBBB", 300);
  EXPECT_EQ(tally.dominant("code"), "#111111");
  EXPECT_EQ(tally.dominant("shell"), "#BBBBBB");
  EXPECT_EQ(tally.dominant("none"), std::nullopt);
  const std::vector<KeySeconds> expected = {{"code", 1200, "#111111"}, {"other", 5, std::nullopt}};
  EXPECT_EQ(totals_with_dominant_colors({{"other", 5}, {"code", 1200}}, tally), expected);
}

TEST(Score, WeightedMeanRoundedInSinglePrecision) {
  struct Case {
    const char* name;
    std::vector<KeySeconds> rows;
    CategoryWeights weights;
    std::optional<float> score;
    int64_t population;
  };
  auto row = [](const char* key, int64_t seconds) {
    return KeySeconds{key, seconds, std::nullopt};
  };
  const Case cases[] = {
      {"mixed with uncategorised",
       {{"Work", 3600, "#1"}, {"Entertainment", 1200, "#2"}, {"未分類", 600, "#6B7280"}},
       {{"Work", 1}, {"Entertainment", -1}, {"未分類", 2}},
       0.5f,
       4800},
      {"two thirds rounds up", {row("A", 1), row("B", 2)}, {{"A", 2}, {"B", 0}}, 0.7f, 3},
      {"half away from zero", {row("A", 1), row("B", 3)}, {{"A", -1}, {"B", 0}}, -0.3f, 4},
      {"only excluded", {row("A", 100)}, {{"A", std::nullopt}}, std::nullopt, 0},
      {"only uncategorised", {row("未分類", 100)}, {{"未分類", 1}}, std::nullopt, 0},
      {"child without weight",
       {row("Work/Dev", 100)},
       {{"Work", 2}, {"Work/Dev", std::nullopt}},
       std::nullopt,
       0},
      {"no weights at all", {row("A", 100)}, {}, std::nullopt, 0},
      {"unknown key", {row("Z", 100), row("A", 100)}, {{"A", 2}}, 2.0f, 100},
      {"zero weight only", {row("A", 100)}, {{"A", 0}}, 0.0f, 100},
  };
  for (const auto& c : cases) {
    auto result = compute_score(c.rows, c.weights);
    EXPECT_EQ(result.score, c.score) << c.name;
    EXPECT_EQ(result.population_seconds, c.population) << c.name;
    ASSERT_EQ(result.breakdown.size(), c.rows.size()) << c.name;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(result.breakdown[i].key, c.rows[i].key);
      EXPECT_EQ(result.breakdown[i].seconds, c.rows[i].seconds);
      EXPECT_EQ(result.breakdown[i].color, c.rows[i].color);
    }
  }
  auto mixed = compute_score(cases[0].rows, cases[0].weights);
  EXPECT_EQ(mixed.breakdown[0].weight, 1);
  EXPECT_EQ(mixed.breakdown[1].weight, -1);
  EXPECT_EQ(mixed.breakdown[2].weight, std::nullopt);
}

TEST(Score, TextIsShortestSinglePrecisionForm) {
  const std::pair<float, const char*> cases[] = {
      {0.7f, "0.7"}, {-1.3f, "-1.3"}, {2.0f, "2.0"},   {-2.0f, "-2.0"},  {0.0f, "0.0"},
      {0.1f, "0.1"}, {1.5f, "1.5"},   {-0.0f, "-0.0"}, {1e-7f, "1e-07"}, {123456.0f, "123456.0"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(score_text(value), text);
    EXPECT_EQ(score_json(value).dump(), text) << text;
  }
  // Every score the rounding can produce, and the text reads back as the same float.
  for (int tenths = -20; tenths <= 20; ++tenths) {
    const float score = std::round(static_cast<float>(tenths)) / 10.0f;
    const std::string dumped = score_json(score).dump();
    EXPECT_EQ(dumped, score_text(score));
    float back = 0;
    std::from_chars(dumped.data(), dumped.data() + dumped.size(), back);
    EXPECT_EQ(back, score) << dumped;
    EXPECT_LE(dumped.size(), 4u) << dumped;
  }
  EXPECT_TRUE(score_json(std::nullopt).is_null());
  EXPECT_TRUE(score_json(NAN).is_null());
  EXPECT_TRUE(score_json(INFINITY).is_null());
}

TEST(TimeBuckets, MergeTakesLongestListAndLastStart) {
  const CategoryWeights weights = {{"Work", 1}, {"Play", -1}};
  std::vector<AnalyticsBucket> first(24);
  std::vector<AnalyticsBucket> second(25);
  for (int i = 0; i < 24; ++i) first[i].start = 1000 + i;
  for (int i = 0; i < 25; ++i) second[i].start = 2000 + i;
  first[3].by_category = {{"Work", 60, "#111111"}};
  second[3].by_category = {{"Work", 30, "#999999"}, {"Play", 90, std::nullopt}};
  second[24].by_category = {{"Play", 10, "#222222"}};
  auto merged = aggregate_day_totals({first, second}, weights);
  ASSERT_EQ(merged.size(), 25u);
  EXPECT_EQ(merged[0].start, 2000);
  EXPECT_EQ(merged[3].by_category,
            (std::vector<KeySeconds>{{"Play", 90, std::nullopt}, {"Work", 90, "#111111"}}));
  EXPECT_EQ(merged[3].score, 0.0f);
  EXPECT_EQ(merged[3].population_seconds, 180);
  EXPECT_EQ(merged[24].by_category, second[24].by_category);
  EXPECT_EQ(merged[24].score, -1.0f);
  EXPECT_EQ(merged[0].score, std::nullopt);
  EXPECT_TRUE(aggregate_day_totals({}, weights).empty());
}

TEST(ViewJson, RecordsKeepMemberOrderAndNulls) {
  EXPECT_EQ(key_seconds_json({"未分類", 5, std::nullopt}).dump(),
            R"({"key":"未分類","seconds":5,"color":null})");
  EXPECT_EQ(breakdown_row_json({"Work", 5, int8_t{-2}, "#111111"}).dump(),
            R"({"key":"Work","seconds":5,"weight":-2,"color":"#111111"})");
  EXPECT_EQ(breakdown_row_json({"Work", 5, std::nullopt, std::nullopt}).dump(),
            R"({"key":"Work","seconds":5,"weight":null,"color":null})");
  AnalyticsBucket bucket{100, {{"Work", 60, "#111111"}}, 0.7f, 60};
  EXPECT_EQ(analytics_bucket_json(bucket).dump(),
            R"({"start":100,"by_category":[{"key":"Work","seconds":60,"color":"#111111"}],)"
            R"("score":0.7,"population_seconds":60})");
  EXPECT_EQ(analytics_bucket_json({100, {}, std::nullopt, 0}).dump(),
            R"({"start":100,"by_category":[],"score":null,"population_seconds":0})");
}

}  // namespace
}  // namespace km::views
