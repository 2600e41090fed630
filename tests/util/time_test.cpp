#include "util/time.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "util/logical_date.h"

namespace km::util {
namespace {

using km::testing::ScopedTimeZone;

CivilDate date(int64_t y, unsigned m, unsigned d) { return {y, m, d}; }

// Seconds of a UTC wall-clock time, to state expected instants plainly.
int64_t utc(int64_t y, unsigned m, unsigned d, int h, int min) {
  return days_from_civil({y, m, d}) * 86400 + h * 3600 + min * 60;
}

TEST(LogicalDate, BoundaryRule) {
  struct Case {
    int64_t seconds_of_day;
    const char* start_of_day;
    const char* expected;
  };
  const Case cases[] = {
      {3 * 3600 + 59 * 60 + 59, "04:00", "2024-03-09"},
      {4 * 3600, "04:00", "2024-03-10"},
      {3 * 3600 + 59 * 60, "4", "2024-03-09"},
      {0, "", "2024-03-10"},
      {0, "0:00", "2024-03-10"},
      {23 * 3600, "25:00", "2024-03-09"},
      {23 * 3600, "xx:30", "2024-03-09"},
      {0, "-1:00", "2024-03-10"},
      {4 * 3600 + 29 * 60, "+4:30", "2024-03-09"},
      {4 * 3600 + 30 * 60, "+4:30", "2024-03-10"},
      {0, "99999999999999999999:00", "2024-03-10"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::logical_date(date(2024, 3, 10), c.seconds_of_day, c.start_of_day), c.expected)
        << c.start_of_day << " at " << c.seconds_of_day;
  }
  EXPECT_EQ(util::logical_date(date(2024, 1, 1), 0, "04:00"), "2023-12-31");
}

TEST(TimeOfDay, StrictParse) {
  const std::pair<const char*, std::pair<uint32_t, uint32_t>> good[] = {
      {"04:00", {4, 0}}, {"4:5", {4, 5}}, {"+4:00", {4, 0}}, {"23:59:30", {23, 59}}};
  for (const auto& [text, expected] : good) {
    auto parsed = parse_time_of_day(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected);
  }
  for (const char* text : {"24:00", "04", "04:60", "-1:00", " 04:00", "", "4:+", "04:0a"}) {
    auto parsed = parse_time_of_day(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().detail, std::string("時刻の形式が不正です: ") + text);
  }
}

// Europe/Berlin: clocks forward 2024-03-31 02:00 -> 03:00, back 2024-10-27 03:00 -> 02:00.
// America/New_York: forward 2024-03-10 02:00 -> 03:00, back 2024-11-03 02:00 -> 01:00.
TEST(LogicalDayBounds, AcrossDaylightSavingChanges) {
  {
    ScopedTimeZone tz("Europe/Berlin");
    auto ordinary = logical_day_bounds("2024-06-10", "04:00");
    ASSERT_TRUE(ordinary);
    EXPECT_EQ(ordinary->first, utc(2024, 6, 10, 2, 0));
    EXPECT_EQ(ordinary->second - ordinary->first, 86400);

    // The logical day holding the change runs from 04:00 the day before.
    auto spring = logical_day_bounds("2024-03-30", "04:00");
    ASSERT_TRUE(spring);
    EXPECT_EQ(spring->second - spring->first, 82800);
    auto autumn = logical_day_bounds("2024-10-26", "04:00");
    ASSERT_TRUE(autumn);
    EXPECT_EQ(autumn->second - autumn->first, 90000);

    // A start of day in the skipped hour moves to the first minute after the gap.
    auto skipped = logical_day_bounds("2024-03-31", "02:30");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->first, utc(2024, 3, 31, 1, 0));  // 03:00 CEST
    auto before = logical_day_bounds("2024-03-30", "02:30");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->second, skipped->first);

    // A start in the repeated hour is its first occurrence, still on summer time.
    auto repeated = logical_day_bounds("2024-10-27", "02:30");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->first, utc(2024, 10, 27, 0, 30));
    auto day_before = logical_day_bounds("2024-10-26", "02:30");
    ASSERT_TRUE(day_before);
    EXPECT_EQ(day_before->second, repeated->first);
  }
  {
    ScopedTimeZone tz("America/New_York");
    auto spring = logical_day_bounds("2024-03-09", "04:00");
    ASSERT_TRUE(spring);
    EXPECT_EQ(spring->first, utc(2024, 3, 9, 9, 0));
    EXPECT_EQ(spring->second, utc(2024, 3, 10, 8, 0));
    auto autumn = logical_day_bounds("2024-11-02", "04:00");
    ASSERT_TRUE(autumn);
    EXPECT_EQ(autumn->second - autumn->first, 90000);
    auto skipped = logical_day_bounds("2024-03-10", "02:15");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->first, utc(2024, 3, 10, 7, 0));  // 03:00 EDT
    auto repeated = logical_day_bounds("2024-11-03", "01:30");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->first, utc(2024, 11, 3, 5, 30));  // first 01:30, EDT
  }
}

TEST(LogicalDayBounds, RefusesBadInput) {
  ScopedTimeZone tz("UTC");
  for (const char* text : {"2024-13-01", "2024/01/01", "2024-01-01x", "", "2023-02-29"}) {
    auto bounds = logical_day_bounds(text, "04:00");
    ASSERT_FALSE(bounds) << text;
    EXPECT_EQ(bounds.error().detail, std::string("日付の形式が不正です: ") + text);
  }
  auto bad_time = logical_day_bounds("2024-01-01", "4");
  ASSERT_FALSE(bad_time);
  EXPECT_EQ(bad_time.error().detail, "時刻の形式が不正です: 4");
  auto last = logical_day_bounds("262142-12-31", "04:00");
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().detail, "日付が範囲外です: 262142-12-31");
  EXPECT_TRUE(logical_day_bounds("2024-1-5", "04:00"));
}

TEST(LogicalDateOfSecs, UsesLocalTime) {
  ScopedTimeZone tz("Asia/Tokyo");
  const int64_t local_0359 = utc(2024, 5, 1, 3 - 9 + 24, 59) - 86400;  // 03:59 JST on May 1
  EXPECT_EQ(logical_date_of_secs(local_0359, "04:00"), "2024-04-30");
  EXPECT_EQ(logical_date_of_secs(local_0359 + 60, "04:00"), "2024-05-01");
  // Out of range falls back to now, which is a valid date.
  EXPECT_EQ(logical_date_of_secs(std::numeric_limits<int64_t>::max(), "04:00").size(), 10u);
}

// Every instant belongs to the logical day whose bounds hold it, also when the start of day
// falls in a repeated or skipped hour.
TEST(LogicalDateOfSecs, AgreesWithDayBoundsAcrossChanges) {
  struct Case {
    const char* zone;
    const char* start_of_day;
    int64_t from;  // instants checked every 5 minutes over [from, from + 8 h)
  };
  const Case cases[] = {
      {"Europe/Berlin", "02:30", utc(2024, 10, 26, 22, 0)},
      {"Europe/Berlin", "02:30", utc(2024, 3, 30, 22, 0)},
      {"America/New_York", "01:30", utc(2024, 11, 3, 2, 0)},
      {"Europe/Berlin", "04:00", utc(2024, 10, 26, 22, 0)},
      // Clocks go back from 00:30 to 23:30 of the day before, so the next date's 00:15 comes
      // before the second 23:45 of this one.
      {"AAA3BBB,M3.2.0/2,M11.1.0/0:30", "00:15", utc(2024, 11, 3, 0, 0)},
  };
  for (const auto& c : cases) {
    ScopedTimeZone tz(c.zone);
    for (int64_t secs = c.from; secs < c.from + 8 * 3600; secs += 300) {
      const std::string day = logical_date_of_secs(secs, c.start_of_day);
      auto bounds = logical_day_bounds(day, c.start_of_day);
      ASSERT_TRUE(bounds) << day;
      EXPECT_TRUE(bounds->first <= secs && secs < bounds->second)
          << c.zone << " " << c.start_of_day << ": " << secs << " read as " << day;
    }
  }
  ScopedTimeZone tz("Europe/Berlin");
  // 02:15 of winter time, after the first 02:30 of summer time began 2024-10-27's day.
  EXPECT_EQ(logical_date_of_secs(utc(2024, 10, 27, 1, 15), "02:30"), "2024-10-27");
  EXPECT_EQ(logical_date_of_secs(utc(2024, 10, 27, 0, 29), "02:30"), "2024-10-26");
  // A start of day that does not read keeps the wall-time rule.
  EXPECT_EQ(logical_date_of_secs(utc(2024, 6, 10, 1, 0), "4"), "2024-06-09");
}

TEST(LocalToEpoch, OnceTwiceOrNever) {
  ScopedTimeZone tz("Europe/Berlin");
  EXPECT_EQ(local_to_epoch(date(2024, 6, 1), 12 * 3600), utc(2024, 6, 1, 10, 0));
  EXPECT_EQ(local_to_epoch(date(2024, 3, 31), 2 * 3600 + 30 * 60), std::nullopt);
  EXPECT_EQ(local_to_epoch(date(2024, 10, 27), 2 * 3600 + 30 * 60), utc(2024, 10, 27, 0, 30));
}

TEST(PrevDay, CalendarBoundaries) {
  EXPECT_EQ(prev_day("2024-03-01"), "2024-02-29");
  EXPECT_EQ(prev_day("2023-03-01"), "2023-02-28");
  EXPECT_EQ(prev_day("2024-01-01"), "2023-12-31");
  EXPECT_EQ(prev_day("yesterday"), "yesterday");
}

TEST(Rfc3339, FormatAndParse) {
  km::testing::LogCapture logs;
  EXPECT_EQ(rfc3339_from_secs(0), "1970-01-01T00:00:00Z");
  EXPECT_FALSE(logs.contains("範囲外"));
  EXPECT_EQ(rfc3339_from_secs(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(rfc3339_from_secs(1'700'000'000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(rfc3339_from_secs(std::numeric_limits<int64_t>::max()), "1970-01-01T00:00:00Z");
  EXPECT_TRUE(logs.contains("rfc3339_from_secs: 範囲外の秒数 9223372036854775807"));

  for (const char* text :
       {"1970-01-01T00:00:00Z", "1970-01-01 00:00:00Z", "1970-01-01T09:00:00+09:00",
        "1970-01-01t00:00:00.987z", "1969-12-31T19:00:00-05:00"}) {
    auto secs = parse_rfc3339_secs(text);
    ASSERT_TRUE(secs) << text;
    EXPECT_EQ(*secs, 0) << text;
  }
  for (const char* text : {"1970-01-01T00:00:00Z ", "1970-01-01T00:00:00", "1970-02-30T00:00:00Z",
                           "1970-01-01T25:00:00Z", "x", ""}) {
    EXPECT_FALSE(parse_rfc3339_secs(text)) << text;
  }
  auto round_trip = parse_rfc3339_secs(rfc3339_from_secs(1'700'000'000));
  ASSERT_TRUE(round_trip);
  EXPECT_EQ(*round_trip, 1'700'000'000);
}

TEST(TruncateChars, CountsCharactersNotBytes) {
  EXPECT_EQ(truncate_chars("日本語です", 3), "日本語");
  EXPECT_EQ(truncate_chars("日本語です", 5), "日本語です");
  EXPECT_EQ(truncate_chars("日本語です", 9), "日本語です");
  EXPECT_EQ(truncate_chars("abc", 0), "");
}

}  // namespace
}  // namespace km::util
