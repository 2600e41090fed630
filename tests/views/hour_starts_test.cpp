#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/civil_date.h"
#include "views/time_buckets.h"

namespace km::views {
namespace {

using km::testing::ScopedTimeZone;

int64_t utc(int64_t y, unsigned m, unsigned d, int h, int min) {
  return util::days_from_civil({y, m, d}) * 86400 + h * 3600 + min * 60;
}

std::vector<int64_t> gaps(const std::vector<int64_t>& boundaries) {
  std::vector<int64_t> result;
  for (size_t i = 1; i < boundaries.size(); ++i)
    result.push_back(boundaries[i] - boundaries[i - 1]);
  return result;
}

TEST(HourStarts, FollowTheLocalClockAcrossDaylightSaving) {
  ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char* date;
    const char* start_of_day;
    size_t boundaries;
    int64_t first;
    std::vector<std::pair<size_t, int64_t>> odd_gaps;  // every other bucket is 3600 s
  };
  const Case cases[] = {
      {"2024-06-10", "04:00", 25, utc(2024, 6, 10, 2, 0), {}},
      // Clocks go forward at 02:00 on 2024-03-31.
      {"2024-03-31", "00:00", 24, utc(2024, 3, 30, 23, 0), {}},
      {"2024-03-30", "04:00", 24, utc(2024, 3, 30, 3, 0), {}},
      {"2024-03-31", "04:00", 25, utc(2024, 3, 31, 2, 0), {}},
      // Clocks go back at 03:00 on 2024-10-27: the repeated hour is one bucket of 7200 s.
      {"2024-10-26", "04:00", 25, utc(2024, 10, 26, 2, 0), {{22, 7200}}},
      {"2024-10-27", "00:00", 25, utc(2024, 10, 26, 22, 0), {{2, 7200}}},
      // A start of day inside the skipped hour starts at the first minute that exists.
      {"2024-03-31", "02:30", 25, utc(2024, 3, 31, 1, 0), {{0, 1800}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.start_of_day);
    auto boundaries = day_hour_starts(c.date, c.start_of_day);
    ASSERT_TRUE(boundaries);
    EXPECT_EQ(boundaries->size(), c.boundaries);
    EXPECT_EQ(boundaries->front(), c.first);
    std::vector<int64_t> expected(c.boundaries - 1, 3600);
    for (auto [index, gap] : c.odd_gaps) expected[index] = gap;
    EXPECT_EQ(gaps(*boundaries), expected);
  }
}

TEST(HourStarts, OrdinaryDayEndsAtNextStartOfDay) {
  ScopedTimeZone zone("Europe/Berlin");
  auto boundaries = day_hour_starts("2024-06-10", "04:00");
  ASSERT_TRUE(boundaries);
  EXPECT_EQ(boundaries->back(), utc(2024, 6, 11, 2, 0));
  for (int64_t gap : gaps(*boundaries)) EXPECT_EQ(gap, 3600);
}

TEST(HourStarts, Refusals) {
  ScopedTimeZone zone("Europe/Berlin");
  auto bad_month = day_hour_starts("2024-13-01", "04:00");
  ASSERT_FALSE(bad_month);
  EXPECT_EQ(bad_month.error(), AppError::other("日付の形式が不正です: 2024-13-01"));
  auto bad_time = day_hour_starts("2024-06-10", "25:00");
  ASSERT_FALSE(bad_time);
  EXPECT_EQ(bad_time.error(), AppError::other("時刻の形式が不正です: 25:00"));
  auto empty_time = day_hour_starts("2024-06-10", "");
  ASSERT_FALSE(empty_time);
  EXPECT_EQ(empty_time.error().kind, ErrorKind::Other);
}

}  // namespace
}  // namespace km::views
