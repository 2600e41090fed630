#include <gtest/gtest.h>

#include "model/categories.h"
#include "support/activity_db.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "views/categorize.h"
#include "views/printers.h"
#include "views/time_buckets.h"

namespace km::views {
namespace {

using km::testing::must;
using km::testing::ScopedTimeZone;
using km::testing::window_data;

TEST(TimeBuckets, NoPiecesGiveEmptyBucketsWithStarts) {
  ScopedTimeZone zone("UTC");
  auto boundaries = day_hour_starts("2024-06-10", "04:00");
  ASSERT_TRUE(boundaries);
  auto buckets = build_time_buckets({}, *boundaries, {}, {});
  ASSERT_EQ(buckets.size(), 24u);
  for (size_t i = 0; i < buckets.size(); ++i) {
    EXPECT_EQ(buckets[i].start, (*boundaries)[i]);
    EXPECT_TRUE(buckets[i].by_category.empty());
    EXPECT_EQ(buckets[i].score, std::nullopt);
    EXPECT_EQ(buckets[i].population_seconds, 0);
  }
  EXPECT_TRUE(build_time_buckets({}, {100}, {}, {}).empty());
}

TEST(TimeBuckets, PiecesAreClippedAndCategorisedPerBucket) {
  auto defs = must(model::parse_categories(R"([
    {"path":["Admin"],"rules":[{"field":"app","match_type":"contains","value":"mail"}],"color":"#A","weight":0},
    {"path":["Build"],"rules":[{"field":"app","match_type":"contains","value":"make"}],"color":"#B","weight":2},
    {"path":["Work"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#C","weight":1},
    {"path":["Work","Development"],"rules":[{"field":"domain","match_type":"contains","value":"dev.example"}],"color":"#D","weight":2}
  ])"));
  auto categories = compile_categories(defs);
  auto weights = category_weight_map(defs);
  const int64_t h = 3600;
  const std::vector<int64_t> boundaries = {10 * h, 11 * h, 12 * h, 13 * h};
  const std::vector<ActivityPiece> pieces = {
      {window_data("code", "x"), 10 * h + 1800, 12 * h + 900, ""},
      {window_data("mail", "m"), 12 * h + 900, 12 * h + 1200, ""},
      {window_data("make", "b"), 12 * h + 1200, 12 * h + 1500, ""},
      {window_data("code", "y"), 12 * h + 1500, 12 * h + 1800, "dev.example"},
      {"not json", 12 * h + 1800, 12 * h + 1900, ""},
  };
  auto buckets = build_time_buckets(pieces, boundaries, categories, weights);
  ASSERT_EQ(buckets.size(), 3u);
  EXPECT_EQ(buckets[0].by_category, (std::vector<KeySeconds>{{"Work", 1800, "#C"}}));
  EXPECT_EQ(buckets[1].by_category, (std::vector<KeySeconds>{{"Work", 3600, "#C"}}));
  EXPECT_EQ(buckets[2].by_category, (std::vector<KeySeconds>{{"Work", 900, "#C"},
                                                             {"Admin", 300, "#A"},
                                                             {"Build", 300, "#B"},
                                                             {"Work/Development", 300, "#D"},
                                                             {"未分類", 100, "#6B7280"}}));
  EXPECT_EQ(buckets[0].score, 1.0f);
  // (900·1 + 300·0 + 300·2 + 300·2) / 1800 = 1.17 → 1.2
  EXPECT_EQ(buckets[2].score, 1.2f);
  EXPECT_EQ(buckets[2].population_seconds, 1800);
  EXPECT_EQ(buckets[2].start, 12 * h);
}

}  // namespace
}  // namespace km::views
