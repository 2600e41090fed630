#include "storage/event_cover.h"

#include <gtest/gtest.h>

#include <vector>

namespace km::storage {
namespace {

TEST(EventCover, UncoveredPartsOfAStretch) {
  using Spans = std::vector<EventSpan>;
  struct Case {
    const char* name;
    Spans covering;  // sorted by start
    int64_t start;
    int64_t end;
    Spans split;    // with EmptyRecords::Split
    Spans skipped;  // with EmptyRecords::Skipped
  };
  const Case cases[] = {
      {"nothing stored", {}, 10, 20, {{10, 20}}, {{10, 20}}},
      {"all covered", {{5, 25}}, 10, 20, {}, {}},
      {"gaps either side", {{12, 15}}, 10, 20, {{10, 12}, {15, 20}}, {{10, 12}, {15, 20}}},
      {"covered by two", {{8, 14}, {14, 22}}, 10, 20, {}, {}},
      {"gap between two", {{8, 12}, {16, 22}}, 10, 20, {{12, 16}}, {{12, 16}}},
      // A record of no length inside the stretch cuts it only where such records count.
      {"empty record inside", {{15, 15}}, 10, 20, {{10, 15}, {15, 20}}, {{10, 20}}},
      {"moment held", {{5, 10}}, 10, 10, {}, {}},
      {"moment held by an empty record", {{10, 10}}, 10, 10, {}, {}},
      {"moment not held", {{11, 12}}, 10, 10, {{10, 10}}, {{10, 10}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uncovered(c.covering, c.start, c.end, EmptyRecords::Split), c.split) << c.name;
    EXPECT_EQ(uncovered(c.covering, c.start, c.end, EmptyRecords::Skipped), c.skipped) << c.name;
  }
}

}  // namespace
}  // namespace km::storage
