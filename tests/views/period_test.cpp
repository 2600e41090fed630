#include "views/period.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/civil_date.h"

namespace km::views {
namespace {

TEST(PeriodDays, ListsTheDatesOfThePeriodUpToToday) {
  struct Case {
    const char* period;
    const char* date;
    const char* today;
    const char* first;
    const char* last;
    size_t count;
  };
  const Case cases[] = {
      {"day", "2024-05-15", "2024-06-01", "2024-05-15", "2024-05-15", 1},
      // A Wednesday: its week runs Monday 13th to Sunday 19th.
      {"week", "2024-05-15", "2024-06-01", "2024-05-13", "2024-05-19", 7},
      // The week in progress stops at the logical today.
      {"week", "2024-05-15", "2024-05-15", "2024-05-13", "2024-05-15", 3},
      // Monday and Sunday belong to the same week.
      {"week", "2024-05-13", "2024-06-01", "2024-05-13", "2024-05-19", 7},
      {"week", "2024-05-19", "2024-06-01", "2024-05-13", "2024-05-19", 7},
      // A week across a year end.
      {"week", "2025-01-01", "2025-02-01", "2024-12-30", "2025-01-05", 7},
      // Leap and common Februaries, and a century rule.
      {"month", "2024-02-10", "2024-12-31", "2024-02-01", "2024-02-29", 29},
      {"month", "2023-02-10", "2023-12-31", "2023-02-01", "2023-02-28", 28},
      {"month", "2000-02-29", "2000-12-31", "2000-02-01", "2000-02-29", 29},
      {"month", "1900-02-01", "1900-12-31", "1900-02-01", "1900-02-28", 28},
      {"month", "2024-12-31", "2025-01-01", "2024-12-01", "2024-12-31", 31},
      {"month", "2024-05-20", "2024-05-03", "2024-05-01", "2024-05-03", 3},
      // Before 1970 the weekday arithmetic still holds (1969-12-31 was a Wednesday).
      {"week", "1969-12-31", "2000-01-01", "1969-12-29", "1970-01-04", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.period) + " " + c.date + " today " + c.today);
    auto days = period_days(c.period, c.date, c.today);
    ASSERT_TRUE(days.has_value()) << app_error_debug(days.error());
    ASSERT_EQ(days->size(), c.count);
    EXPECT_EQ(days->front(), c.first);
    EXPECT_EQ(days->back(), c.last);
    for (size_t i = 1; i < days->size(); ++i) EXPECT_LT((*days)[i - 1], (*days)[i]);
  }
}

TEST(PeriodDays, PeriodAfterTodayIsEmpty) {
  for (const char* period : {"day", "week", "month"}) {
    auto days = period_days(period, "2024-07-10", "2024-06-30");
    ASSERT_TRUE(days.has_value());
    EXPECT_TRUE(days->empty()) << period;
  }
}

TEST(PeriodDays, RefusesBadInput) {
  struct Case {
    const char* period;
    const char* date;
    const char* today;
    const char* message;
  };
  const Case cases[] = {
      {"Week", "2024-05-15", "2024-06-01", "period が不正です: Week"},
      {"year", "2024-05-15", "2024-06-01", "period が不正です: year"},
      {"day", "2024-02-30", "2024-06-01", "日付の形式が不正です: 2024-02-30"},
      {"day", "2024-13-01", "2024-06-01", "日付の形式が不正です: 2024-13-01"},
      {"day", "2024-05-15", "today", "日付の形式が不正です: today"},
      // The date is read before the period is looked at.
      {"year", "nonsense", "2024-06-01", "日付の形式が不正です: nonsense"},
      // A week that would run past the end of the calendar.
      {"week", "262142-12-31", "262142-12-31", "日付の形式が不正です: 262142-12-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto days = period_days(c.period, c.date, c.today);
    ASSERT_FALSE(days.has_value());
    EXPECT_EQ(days.error(), AppError::other(c.message));
  }
}

TEST(LogicalToday, DayTurnsAtStartOfDay) {
  km::testing::ScopedTimeZone zone("UTC");
  const int64_t midnight = util::days_from_civil({2024, 5, 15}) * 86400;
  struct Case {
    int64_t seconds_after_midnight;
    const char* start_of_day;
    const char* expected;
  };
  const Case cases[] = {
      {3 * 3600 + 59 * 60 + 59, "04:00", "2024-05-14"},
      {4 * 3600, "04:00", "2024-05-15"},
      {0, "00:00", "2024-05-15"},
      {6 * 3600 - 1, "+06:00", "2024-05-14"},
      {6 * 3600, "6:0", "2024-05-15"},
      // Unreadable or out-of-range texts count as 04:00.
      {3 * 3600, "25:00", "2024-05-14"},
      {5 * 3600, "25:00", "2024-05-15"},
      {3 * 3600, "ab:cd", "2024-05-14"},
      {3 * 3600, "06", "2024-05-14"},
      {3 * 3600, "", "2024-05-14"},
      {3 * 3600, "-1:00", "2024-05-14"},
      {3 * 3600, "02:60", "2024-05-14"},
      // Parts after the second are not looked at.
      {2 * 3600, "01:00:99", "2024-05-15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start_of_day) + " +" + std::to_string(c.seconds_after_midnight));
    EXPECT_EQ(logical_today_at(midnight + c.seconds_after_midnight, c.start_of_day), c.expected);
  }
}

TEST(LogicalToday, FollowsTheLocalZone) {
  km::testing::ScopedTimeZone zone("Asia/Tokyo");
  // 2024-05-14 20:00 UTC is 05:00 on the 15th in Tokyo.
  const int64_t instant = util::days_from_civil({2024, 5, 14}) * 86400 + 20 * 3600;
  EXPECT_EQ(logical_today_at(instant, "04:00"), "2024-05-15");
  EXPECT_EQ(logical_today_at(instant, "06:00"), "2024-05-14");
}

}  // namespace
}  // namespace km::views
