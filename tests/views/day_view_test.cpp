#include <gtest/gtest.h>

#include "support/activity_db.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "views/categorize.h"
#include "views/day_view.h"
#include "views/printers.h"

namespace km::views {
namespace {

using km::testing::ActivityDb;
using km::testing::afk_data;
using km::testing::must;
using km::testing::utc_secs;
using km::testing::web_data;
using km::testing::window_data;

constexpr const char* kDevice = "testpc";

constexpr const char* kCategories = R"([
  {"path":["Work"],"rules":[{"field":"app","match_type":"contains","value":"code"}],"color":"#111111","weight":1},
  {"path":["Work","Docs"],"rules":[{"field":"domain","match_type":"contains","value":"docs.example"}],"color":"#222222","weight":2},
  {"path":["Fun"],"rules":[{"field":"domain","match_type":"regex","value":"^video\\."}],"color":"#333333","weight":-1}
])";

// 2024-06-10 in UTC with the day starting at 04:00.
int64_t at(int hour, int minute, int second = 0) {
  return utc_secs(2024, 6, 10, hour, minute, second);
}

class DayViewTest : public ::testing::Test {
 protected:
  DayViewTest() : zone_("UTC"), device_("COMPUTERNAME", kDevice) {
    db_.add_device(kDevice);
    db_.set_categories(kCategories);
  }

  void window(int64_t start, int64_t end, std::string_view app, std::string_view title) {
    db_.add_event(ActivityDb::window_bucket(kDevice), start, end, window_data(app, title));
  }
  void away(int64_t start, int64_t end, std::string_view status) {
    db_.add_event(ActivityDb::afk_bucket(kDevice), start, end, afk_data(status));
  }
  void page(int64_t start, int64_t end, std::string_view domain, std::string_view title) {
    db_.add_event(ActivityDb::web_bucket(kDevice), start, end, web_data(domain, title));
  }

  DayView build(const ViewSettings& settings = {}, bool buckets = false, int64_t now = 0,
                const char* date = "2024-06-10") {
    return must(build_day_view(db_.conn(), date, settings, buckets, now));
  }

  // Away and web events that overlap each other and the window events.
  void overlapping_fixture() {
    window(utc_secs(2024, 6, 10, 3, 0), at(5, 0), "shell", "");
    window(at(10, 0), at(11, 0), "code", "main.cpp");
    window(at(11, 0), at(11, 30), "browser", "Docs page");
    window(at(11, 30), at(12, 0), "browser", "Video");
    away(at(4, 30), at(10, 30), "not-afk");
    away(at(10, 30), at(10, 45), "afk");
    away(at(10, 45), at(12, 0), "not-afk");
    away(at(12, 0), at(13, 0), "NOT-AFK");
    page(at(11, 0), at(11, 20), "docs.example", "Docs page");
    page(at(11, 10), at(11, 40), "video.example", "Video");
    page(at(11, 40), at(12, 0), "video.example", "Video");
    db_.add_event(ActivityDb::web_bucket(kDevice), at(9, 0), at(9, 10), R"({"title":"x"})");
  }

  km::testing::ScopedTimeZone zone_;
  km::testing::ScopedEnv device_;
  ActivityDb db_;
};

TEST_F(DayViewTest, TotalsOverOverlappingAwayAndWebEvents) {
  overlapping_fixture();
  auto view = build();
  EXPECT_EQ(view.date, "2024-06-10");
  EXPECT_EQ(view.total_active, 8100);
  EXPECT_EQ(view.total_span, 10800);
  EXPECT_EQ(view.event_count, 5);
  EXPECT_EQ(view.by_category, (std::vector<KeySeconds>{{"Work", 2700, "#111111"},
                                                       {"Fun", 2400, "#333333"},
                                                       {"未分類", 1800, "#6B7280"},
                                                       {"Work/Docs", 1200, "#222222"}}));
  EXPECT_EQ(view.by_app, (std::vector<KeySeconds>{{"browser", 3600, "#333333"},
                                                  {"code", 2700, "#111111"},
                                                  {"shell", 1800, std::nullopt}}));
  EXPECT_EQ(view.by_title, (std::vector<KeySeconds>{{"main.cpp", 2700, "#111111"},
                                                    {"Docs page", 1800, "#222222"},
                                                    {"Video", 1800, "#333333"}}));
  EXPECT_EQ(view.by_domain, (std::vector<KeySeconds>{{"video.example", 3000, "#333333"},
                                                     {"docs.example", 1200, "#222222"}}));
  EXPECT_EQ(view.afk, (std::vector<Interval>{{at(10, 30), at(10, 45)}}));
  // (2700·1 + 1200·2 − 2400) / 6300 = 0.43 → 0.4; uncategorised time stays out.
  EXPECT_EQ(view.score, 0.4f);
  EXPECT_EQ(view.score_population_seconds, 6300);
  ASSERT_EQ(view.score_breakdown.size(), 4u);
  EXPECT_EQ(view.score_breakdown[2].key, "未分類");
  EXPECT_EQ(view.score_breakdown[2].weight, std::nullopt);
  EXPECT_EQ(view.score_breakdown[3].weight, 2);
  EXPECT_TRUE(view.buckets.empty());
  EXPECT_EQ(view.input, std::nullopt);

  // The timeline keeps away time and cuts window time at the page bounds.
  std::vector<std::tuple<int64_t, int64_t, std::string>> events;
  for (const auto& item : view.items) {
    ASSERT_EQ(item.kind, "event");
    events.emplace_back(item.start, *item.end, category_key(*item.category));
    EXPECT_EQ(*item.duration, *item.end - item.start);
  }
  const std::vector<std::tuple<int64_t, int64_t, std::string>> expected = {
      {at(4, 0), at(5, 0), "未分類"},       {at(10, 0), at(11, 0), "Work"},
      {at(11, 0), at(11, 20), "Work/Docs"}, {at(11, 20), at(11, 30), "Fun"},
      {at(11, 30), at(11, 40), "Fun"},      {at(11, 40), at(12, 0), "Fun"}};
  EXPECT_EQ(events, expected);
}

TEST_F(DayViewTest, ActiveTimeOnlyInsideNotAfk) {
  window(at(10, 0), at(11, 0), "code", "a");
  window(at(12, 0), at(13, 0), "code", "b");
  // Without away events a day has no active time but keeps its span and timeline.
  auto view = build();
  EXPECT_EQ(view.total_active, 0);
  EXPECT_EQ(view.event_count, 0);
  EXPECT_TRUE(view.by_category.empty());
  EXPECT_TRUE(view.by_app.empty());
  EXPECT_EQ(view.score, std::nullopt);
  EXPECT_EQ(view.score_population_seconds, 0);
  EXPECT_EQ(view.total_span, 7200);
  EXPECT_EQ(view.items.size(), 2u);

  away(at(10, 0), at(10, 40), "afk");
  away(at(10, 40), at(12, 30), "not-afk ");  // trailing space: neither present nor away
  away(at(12, 30), at(12, 50), "not-afk");
  db_.add_event(ActivityDb::afk_bucket(kDevice), at(12, 50), at(13, 0), "not json");
  view = build();
  EXPECT_EQ(view.total_active, 1200);
  EXPECT_EQ(view.event_count, 1);
  EXPECT_EQ(view.by_title, (std::vector<KeySeconds>{{"b", 1200, "#111111"}}));
  EXPECT_EQ(view.afk, (std::vector<Interval>{{at(10, 0), at(10, 40)}}));
}

TEST_F(DayViewTest, OverlappingPresentEventsCountEachSecondOnce) {
  window(at(10, 0), at(11, 0), "browser", "Video");
  window(at(11, 0), at(11, 40), "browser", "Video");
  window(at(12, 0), at(13, 0), "code", "b.cpp");
  // Overlapping and nested present events, as a clock stepped back or a peer's copy leaves.
  away(at(10, 0), at(11, 0), "not-afk");
  away(at(10, 30), at(11, 30), "not-afk");
  away(at(10, 40), at(10, 50), "not-afk");
  // Touching present events stay two active segments.
  away(at(12, 0), at(12, 30), "not-afk");
  away(at(12, 30), at(13, 0), "not-afk");
  page(at(10, 40), at(11, 20), "video.example", "Video");

  auto view = build();
  EXPECT_EQ(view.total_span, 9600);
  EXPECT_EQ(view.total_active, 9000);
  EXPECT_EQ(view.event_count, 4);
  EXPECT_EQ(view.by_app,
            (std::vector<KeySeconds>{{"browser", 5400, "#333333"}, {"code", 3600, "#111111"}}));
  EXPECT_EQ(view.by_category,
            (std::vector<KeySeconds>{
                {"Work", 3600, "#111111"}, {"未分類", 3000, "#6B7280"}, {"Fun", 2400, "#333333"}}));
  EXPECT_EQ(view.by_domain, (std::vector<KeySeconds>{{"video.example", 2400, "#333333"}}));
}

TEST_F(DayViewTest, DayBoundsClipEventsAtStartOfDay) {
  window(utc_secs(2024, 6, 10, 3, 0), at(5, 0), "code", "x");
  away(utc_secs(2024, 6, 10, 3, 0), at(5, 0), "not-afk");
  EXPECT_EQ(build().total_span, 3600);
  EXPECT_EQ(build().total_active, 3600);
  auto previous = build({}, false, 0, "2024-06-09");
  EXPECT_EQ(previous.total_span, 3600);
  ASSERT_EQ(previous.items.size(), 1u);
  EXPECT_EQ(previous.items[0].start, utc_secs(2024, 6, 10, 3, 0));
  EXPECT_EQ(previous.items[0].end, at(4, 0));
}

TEST_F(DayViewTest, UnreadableWindowDataCountsAsUnknown) {
  for (const char* data : {"{}", "not json", R"({"app":"x","title":3})", R"({"app":"x"})"}) {
    db_.add_event(ActivityDb::window_bucket(kDevice), at(10, 0), at(10, 10), data);
  }
  away(at(10, 0), at(11, 0), "not-afk");
  auto view = build();
  EXPECT_EQ(view.by_app, (std::vector<KeySeconds>{{"unknown", 2400, std::nullopt}}));
  EXPECT_TRUE(view.by_title.empty());
  ASSERT_EQ(view.items.size(), 4u);
  for (const auto& item : view.items) {
    EXPECT_EQ(item.app, "unknown");
    EXPECT_EQ(item.title, "");
    EXPECT_EQ(item.category, std::vector<std::string>{"未分類"});
    EXPECT_EQ(item.color, "#6B7280");
  }
}

TEST_F(DayViewTest, NotesFollowEventsAtEqualStartAndStayInTheDay) {
  window(at(10, 0), at(10, 30), "code", "x");
  const int64_t first = db_.add_note(at(10, 0), "same start", R"(["a","b"])");
  const int64_t second = db_.add_note(at(9, 0), "earlier", std::nullopt);
  db_.add_note(at(3, 59, 59), "previous day", std::nullopt);
  db_.add_note(utc_secs(2024, 6, 11, 4, 0), "next day", std::nullopt);
  db_.add_note(at(10, 0), "bad tags", R"({"a":1})");
  auto view = build();
  ASSERT_EQ(view.items.size(), 4u);
  EXPECT_EQ(view.items[0].kind, "note");
  EXPECT_EQ(view.items[0].id, second);
  EXPECT_EQ(view.items[0].tags, std::vector<std::string>{});
  EXPECT_EQ(view.items[1].kind, "event");
  EXPECT_EQ(view.items[2].kind, "note");
  EXPECT_EQ(view.items[2].id, first);
  EXPECT_EQ(view.items[2].body, "same start");
  EXPECT_EQ(view.items[2].tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(view.items[2].end, std::nullopt);
  EXPECT_EQ(view.items[2].app, std::nullopt);
  EXPECT_EQ(view.items[3].body, "bad tags");
  EXPECT_EQ(view.items[3].tags, std::vector<std::string>{});
}

TEST_F(DayViewTest, OverlappingWindowEventsAreOrderedByStartWithNotesAfter) {
  window(at(10, 0), at(11, 0), "code", "long");
  window(at(10, 15), at(10, 20), "code", "inside");
  page(at(10, 30), at(10, 40), "docs.example", "Docs");
  db_.add_note(at(10, 15), "at the inner start", std::nullopt);
  auto view = build();
  std::vector<std::tuple<std::string, int64_t, std::string>> items;
  for (const auto& item : view.items) {
    items.emplace_back(item.kind, item.start, item.title.value_or(item.body.value_or("")));
  }
  const std::vector<std::tuple<std::string, int64_t, std::string>> expected = {
      {"event", at(10, 0), "long"},
      {"event", at(10, 15), "inside"},
      {"note", at(10, 15), "at the inner start"},
      {"event", at(10, 30), "long"},
      {"event", at(10, 40), "long"}};
  EXPECT_EQ(items, expected);
}

TEST_F(DayViewTest, InputAbsentWithoutARowStartedInTheDay) {
  const int64_t day_start_ms = at(4, 0) * 1000;
  db_.add_input_metric(day_start_ms - 1, day_start_ms + 60'000, 5, 5, 5);
  EXPECT_EQ(build().input, std::nullopt);
  db_.add_input_metric(day_start_ms, day_start_ms + 60'000, 0, 0, 0);
  EXPECT_EQ(build().input, (InputTotals{0, 0, 0}));
  db_.add_input_metric(day_start_ms + 120'000, day_start_ms + 180'000, 10, 2, 300);
  db_.add_input_metric(utc_secs(2024, 6, 11, 4, 0) * 1000, 0, 100, 100, 100);
  EXPECT_EQ(build().input, (InputTotals{10, 2, 300}));
}

TEST_F(DayViewTest, TimerTotalsClipRunningSessionAtNowAndDayEnd) {
  db_.add_timer(at(9, 0), at(10, 0), "focus");
  db_.add_timer(at(3, 0), at(5, 0), "focus");  // one hour inside the day
  db_.add_timer(at(11, 0), at(11, 30), "");
  db_.add_timer(at(13, 0), std::nullopt, "running");
  auto view = build({}, false, at(15, 0));
  EXPECT_EQ(view.by_timer_tag, (std::vector<KeySeconds>{{"focus", 7200, std::nullopt},
                                                        {"running", 7200, std::nullopt},
                                                        {"", 1800, std::nullopt}}));
  // Seen from long after the day, the running session ends at the day end.
  view = build({}, false, utc_secs(2024, 6, 20, 0, 0));
  EXPECT_EQ(view.by_timer_tag[0], (KeySeconds{"running", 15 * 3600, std::nullopt}));
  // Seen from before it started, it has no time.
  view = build({}, false, at(12, 0));
  EXPECT_EQ(view.by_timer_tag.size(), 2u);
}

TEST_F(DayViewTest, ScreenshotsOnlyWhenEnabledAndAnalysed) {
  db_.add_screenshot(at(10, 0) * 1000, "code", "Editing a file");
  db_.add_screenshot(at(10, 1) * 1000, "code", std::nullopt);
  db_.add_screenshot(at(3, 0) * 1000, "code", "Previous day");
  db_.add_screenshot(at(10, 2) * 1000, std::nullopt, "No app");
  EXPECT_TRUE(build().screenshots.empty());
  ViewSettings settings;
  settings.screenshot_enabled = true;
  EXPECT_EQ(build(settings).screenshots,
            (std::vector<ScreenshotNote>{{at(10, 0) * 1000, "code", "Editing a file"},
                                         {at(10, 2) * 1000, std::nullopt, "No app"}}));
}

TEST_F(DayViewTest, MinEventDurationIsCopiedAndFiltersNothing) {
  window(at(10, 0), at(10, 0, 1), "code", "x");
  ViewSettings settings;
  settings.min_event_duration = 3600;
  auto view = build(settings);
  EXPECT_EQ(view.min_event_duration, 3600);
  EXPECT_EQ(view.items.size(), 1u);
}

TEST_F(DayViewTest, RefusesBadDateAndUnreadableCategories) {
  auto bad_date = build_day_view(db_.conn(), "2024-13-01", {}, false, 0);
  ASSERT_FALSE(bad_date);
  EXPECT_EQ(bad_date.error(), AppError::other("日付の形式が不正です: 2024-13-01"));
  ViewSettings bad_start;
  bad_start.start_of_day = "";
  auto bad_time = build_day_view(db_.conn(), "2024-06-10", bad_start, false, 0);
  ASSERT_FALSE(bad_time);
  EXPECT_EQ(bad_time.error().kind, ErrorKind::Other);
  db_.set_categories("{not json");
  auto bad_categories = build_day_view(db_.conn(), "2024-06-10", {}, false, 0);
  ASSERT_FALSE(bad_categories);
  EXPECT_EQ(bad_categories.error().kind, ErrorKind::Serialization);
}

TEST_F(DayViewTest, DayDataFromTheCategorySetMatchesTheCompiledRules) {
  overlapping_fixture();
  auto loaded = must(load_day_categories(db_.conn()));
  const DayCategories& set = *loaded;
  auto with_set =
      must(build_day_data(db_.conn(), "2024-06-10", {}, true, 0, ActivityDb::window_bucket(kDevice),
                          ActivityDb::afk_bucket(kDevice), ActivityDb::web_bucket(kDevice), set));
  auto with_list = must(build_day_data(
      db_.conn(), "2024-06-10", {}, true, 0, ActivityDb::window_bucket(kDevice),
      ActivityDb::afk_bucket(kDevice), ActivityDb::web_bucket(kDevice), set.compiled));
  EXPECT_EQ(with_set.score, with_list.score);
  EXPECT_EQ(with_set.buckets, with_list.buckets);
  EXPECT_EQ(with_set.by_category, with_list.by_category);
  // Missing buckets are no error.
  auto none =
      must(build_day_data(db_.conn(), "2024-06-10", {}, false, 0, "nope", "", "", set.compiled));
  EXPECT_EQ(none.total_span, 0);
  EXPECT_TRUE(none.items.empty());
}

TEST_F(DayViewTest, HourlyBucketsCutPiecesAtEachHour) {
  window(at(10, 30), at(12, 15), "code", "x");
  away(at(4, 0), at(20, 0), "not-afk");
  auto view = build({}, true);
  ASSERT_EQ(view.buckets.size(), 24u);
  EXPECT_EQ(view.buckets[0].start, at(4, 0));
  const std::pair<size_t, int64_t> expected[] = {{6, 1800}, {7, 3600}, {8, 900}};
  for (auto [index, seconds] : expected) {
    EXPECT_EQ(view.buckets[index].by_category,
              (std::vector<KeySeconds>{{"Work", seconds, "#111111"}}))
        << index;
    EXPECT_EQ(view.buckets[index].score, 1.0f);
    EXPECT_EQ(view.buckets[index].population_seconds, seconds);
  }
  EXPECT_TRUE(view.buckets[5].by_category.empty());
  EXPECT_EQ(view.buckets[5].score, std::nullopt);
}

TEST(DayViewZones, HourlyBucketsAcrossDaylightSavingChanges) {
  km::testing::ScopedTimeZone zone("Europe/Berlin");
  km::testing::ScopedEnv device("COMPUTERNAME", kDevice);
  ActivityDb db;
  db.set_categories("[]");
  const std::pair<const char*, size_t> cases[] = {
      {"2024-03-30", 23}, {"2024-06-10", 24}, {"2024-10-26", 24}};
  for (const auto& [date, buckets] : cases) {
    auto view = must(build_day_view(db.conn(), date, {}, true, 0));
    EXPECT_EQ(view.buckets.size(), buckets) << date;
  }
  auto autumn = must(build_day_view(db.conn(), "2024-10-26", {}, true, 0));
  EXPECT_EQ(autumn.buckets[23].start - autumn.buckets[22].start, 7200);
}

}  // namespace
}  // namespace km::views
