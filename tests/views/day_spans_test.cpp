#include "views/day_spans.h"

#include <gtest/gtest.h>

#include "views/printers.h"

namespace km::views {
namespace {

TEST(DaySpans, ClipToDayDropsEmptyAndKeepsOrder) {
  std::vector<Span> spans = {
      {50, 150, "a"}, {0, 100, "b"}, {120, 180, "c"}, {200, 300, "d"}, {150, 150, "e"}};
  EXPECT_EQ(clip_spans_to_range(spans, 100, 200),
            (std::vector<Span>{{100, 150, "a"}, {120, 180, "c"}}));
}

TEST(DaySpans, AwayStatusMustMatchExactly) {
  std::vector<Span> away = {{0, 10, R"({"status":"not-afk"})"},
                            {10, 20, R"({"status":"afk"})"},
                            {20, 30, R"({"status":"Not-afk"})"},
                            {30, 40, R"({"status":"afk "})"},
                            {40, 50, "garbage"},
                            {50, 60, R"({"status":"idle"})"}};
  EXPECT_EQ(compact_day_items(parse_afk_events(away, "not-afk")), (std::vector<Interval>{{0, 10}}));
  EXPECT_EQ(compact_day_items(parse_afk_events(away, "afk")), (std::vector<Interval>{{10, 20}}));
}

TEST(DaySpans, ActiveTimeIsOnlyInsidePresentIntervals) {
  std::vector<Span> window = {{0, 100, "w1"}, {100, 300, "w2"}, {300, 400, "w3"}};
  struct Case {
    const char* name;
    std::vector<Interval> present;
    std::vector<Span> expected;
  };
  const Case cases[] = {
      {"no away events", {}, {}},
      {"one interval across spans",
       {{50, 350}},
       {{50, 100, "w1"}, {100, 300, "w2"}, {300, 350, "w3"}}},
      {"gap between intervals",
       {{0, 120}, {200, 250}},
       {{0, 100, "w1"}, {100, 120, "w2"}, {200, 250, "w2"}}},
      {"overlapping intervals count twice as written",
       {{0, 60}, {40, 80}},
       {{0, 60, "w1"}, {40, 80, "w1"}}},
      {"long interval first, short later",
       {{0, 1000}, {10, 20}},
       {{0, 100, "w1"}, {10, 20, "w1"}, {100, 300, "w2"}, {300, 400, "w3"}}},
      {"touching is not overlapping", {{100, 100}, {400, 500}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clip_to_intervals(window, c.present), c.expected) << c.name;
  }
}

TEST(DaySpans, MergeJoinsOnlyOverlappingIntervals) {
  struct Case {
    const char* name;
    std::vector<Interval> intervals;
    std::vector<Interval> merged;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"apart", {{0, 10}, {20, 30}}, {{0, 10}, {20, 30}}},
      {"touching stay apart", {{0, 10}, {10, 20}}, {{0, 10}, {10, 20}}},
      {"overlapping", {{0, 60}, {40, 80}}, {{0, 80}}},
      {"nested", {{0, 100}, {10, 20}, {30, 40}}, {{0, 100}}},
      {"identical", {{5, 15}, {5, 15}}, {{5, 15}}},
      {"a chain", {{0, 10}, {5, 20}, {15, 30}, {30, 40}}, {{0, 30}, {30, 40}}},
      {"out of order", {{40, 80}, {0, 60}, {100, 110}}, {{0, 80}, {100, 110}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge_overlapping(c.intervals), c.merged) << c.name;
  }
}

TEST(DaySpans, DomainSplitTilesEachSpan) {
  struct Case {
    const char* name;
    std::vector<Span> spans;
    std::vector<DomainSpan> domains;
    std::vector<ActivityPiece> expected;
  };
  const Case cases[] = {
      {"page in the middle",
       {{1000, 2000, "w"}},
       {{1200, 1400, "d.example"}},
       {{"w", 1000, 1200, ""}, {"w", 1200, 1400, "d.example"}, {"w", 1400, 2000, ""}}},
      {"no page", {{0, 10, "w"}}, {}, {{"w", 0, 10, ""}}},
      {"page covers all", {{10, 20, "w"}}, {{0, 30, "a"}}, {{"w", 10, 20, "a"}}},
      {"overlap belongs to the first",
       {{0, 100, "w"}},
       {{10, 50, "a"}, {30, 80, "b"}},
       {{"w", 0, 10, ""}, {"w", 10, 50, "a"}, {"w", 50, 80, "b"}, {"w", 80, 100, ""}}},
      {"page inside an earlier page emits nothing",
       {{0, 100, "w"}},
       {{0, 90, "a"}, {20, 40, "b"}},
       {{"w", 0, 90, "a"}, {"w", 90, 100, ""}}},
      {"pages before the span start clip to it in list order",
       {{50, 100, "w"}},
       {{0, 60, "a"}, {10, 70, "b"}},
       {{"w", 50, 60, "a"}, {"w", 60, 70, "b"}, {"w", 70, 100, ""}}},
      {"each span split on its own",
       {{0, 10, "w1"}, {10, 20, "w2"}},
       {{5, 15, "a"}},
       {{"w1", 0, 5, ""}, {"w1", 5, 10, "a"}, {"w2", 10, 15, "a"}, {"w2", 15, 20, ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_by_domains(c.spans, c.domains), c.expected) << c.name;
  }
}

TEST(DaySpans, DomainSpansNeedReadableDataWithDomain) {
  std::vector<Span> web = {{0, 10, R"({"domain":"a.example","title":"A","url":"https://a/"})"},
                           {10, 20, R"({"title":"no domain"})"},
                           {20, 30, R"({"domain":"b.example","title":null})"},
                           {30, 40, R"({"domain":""})"},
                           {40, 50, R"({"domain":"c.example"})"}};
  EXPECT_EQ(domain_spans_of(web),
            (std::vector<DomainSpan>{{0, 10, "a.example"}, {40, 50, "c.example"}}));
}

}  // namespace
}  // namespace km::views
