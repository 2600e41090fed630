#include <gtest/gtest.h>

#include "commands/activity_fixture.h"
#include "commands/analytics_commands.h"

namespace km::commands {
namespace {

using km::testing::ActivityDbTest;
using views::UncategorizedItem;

class UncategorizedTest : public ActivityDbTest {
 protected:
  void SetUp() override {
    ActivityDbTest::SetUp();
    clock_.set_secs(at(2024, 6, 1, 12));
    device("alpha");
  }
  UncategorizedSummary items(const std::string& period, const std::string& date) {
    return km::testing::must(get_uncategorized_items(*db_, period, date, clock_));
  }
};

TEST_F(UncategorizedTest, OnePieceGivesAnAppADomainAndATitle) {
  active_window("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 10, 1), "browser", "Docs");
  page("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 10, 1), "docs.example", "Docs");
  // Categorised time is left out.
  active_window("alpha", at(2024, 5, 13, 11), at(2024, 5, 13, 12), "editor", "report");

  const auto summary = items("day", "2024-05-13");
  EXPECT_EQ(uncategorized_summary_json(summary).dump(),
            R"({"period":"day","start_date":"2024-05-13","end_date":"2024-05-13","items":[)"
            R"({"kind":"app","value":"browser","app":null,"seconds":60},)"
            R"({"kind":"domain","value":"docs.example","app":null,"seconds":60},)"
            R"({"kind":"title","value":"Docs","app":"browser","seconds":60}],)"
            R"("total_uncategorized_seconds":60})");
}

TEST_F(UncategorizedTest, OverlappingPresentEventsCountOnce) {
  active_window("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 10, 10), "notes", "");
  event("kestrowmark-afk_alpha", at(2024, 5, 13, 10, 5), at(2024, 5, 13, 10, 15),
        R"({"status":"not-afk"})");
  EXPECT_EQ(items("day", "2024-05-13").total_uncategorized_seconds, 600);
}

TEST_F(UncategorizedTest, SumsOverTheWeekAndAcrossDevices) {
  device("beta");
  for (unsigned day : {13u, 15u}) {
    active_window("alpha", at(2024, 5, day, 10), at(2024, 5, day, 10, 10), "notes", "");
  }
  // Another device's record (imported by sync) counts as well.
  active_window("beta", at(2024, 5, 19, 10), at(2024, 5, 19, 10, 10), "notes", "");
  // A window event whose data does not read counts as "unknown" without a title.
  event("kestrowmark-window_alpha", at(2024, 5, 14, 9), at(2024, 5, 14, 9, 5), "not json");
  event("kestrowmark-afk_alpha", at(2024, 5, 14, 9), at(2024, 5, 14, 9, 5),
        R"({"status":"not-afk"})");

  const auto summary = items("week", "2024-05-15");
  EXPECT_EQ(summary.start_date, "2024-05-13");
  EXPECT_EQ(summary.end_date, "2024-05-19");
  EXPECT_EQ(summary.items, (std::vector<UncategorizedItem>{
                               {"app", "notes", std::nullopt, 1800},
                               {"app", "unknown", std::nullopt, 300},
                           }));
  EXPECT_EQ(summary.total_uncategorized_seconds, 2100);
}

TEST_F(UncategorizedTest, OnlyTheTopLevelFallbackIsUncategorised) {
  set("categories",
      R"([{"path":["Work","未分類"],"rules":[{"field":"app","match_type":"contains","value":"editor"}],"color":"#101010"}])");
  active_window("alpha", at(2024, 5, 13, 10), at(2024, 5, 13, 11), "editor", "x");
  const auto summary = items("day", "2024-05-13");
  EXPECT_TRUE(summary.items.empty());
  EXPECT_EQ(summary.total_uncategorized_seconds, 0);
}

TEST_F(UncategorizedTest, KeepsTheFirstTenInOrder) {
  for (int i = 0; i < 12; ++i) {
    active_window("alpha", at(2024, 5, 13, 10, i * 2), at(2024, 5, 13, 10, i * 2 + 1),
                  "app" + std::string(1, static_cast<char>('a' + i)), "");
  }
  const auto summary = items("day", "2024-05-13");
  ASSERT_EQ(summary.items.size(), 10u);
  EXPECT_EQ(summary.items.front().value, "appa");
  EXPECT_EQ(summary.items.back().value, "appj");
  EXPECT_EQ(summary.total_uncategorized_seconds, 12 * 60);
}

TEST_F(UncategorizedTest, FutureDayAndBadPeriod) {
  const auto future = items("day", "2024-07-01");
  EXPECT_TRUE(future.items.empty());
  EXPECT_EQ(future.start_date, "2024-07-01");
  EXPECT_EQ(future.end_date, "2024-07-01");
  EXPECT_EQ(future.total_uncategorized_seconds, 0);

  for (const char* period : {"Week", "year"}) {
    auto result = get_uncategorized_items(*db_, period, "2024-05-13", clock_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AppError::other(std::string("period が不正です: ") + period));
  }
}

}  // namespace
}  // namespace km::commands
