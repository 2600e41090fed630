#include "storage/event_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "repo_fixture.h"
#include "storage/bucket_repo.h"
#include "storage/columns.h"
#include "storage/event_scan.h"

namespace km::storage {
namespace {

using km::testing::must;
using km::testing::query_int;
using km::testing::query_text;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

class EventRepoTest : public km::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    must(ensure_bucket(conn(), "w", "currentwindow", "0"));
    must(ensure_bucket(conn(), "other", "currentwindow", "0"));
  }

  int64_t add(int64_t start, int64_t end, const std::string& data = R"({"app":"a"})",
              const std::string& bucket = "w") {
    must(conn().run(
        "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES (?1, ?2, ?3, ?4)", bucket,
        start, end, data));
    return conn().last_insert_rowid();
  }

  std::vector<EventSpan> spans(const std::string& bucket = "w") {
    std::vector<EventSpan> out;
    for (const auto& event : must(events_of_bucket(conn(), bucket))) {
      out.push_back({event.starttime, event.endtime});
    }
    return out;
  }
};

TEST(CanonicalEventData, EqualValuesGiveEqualBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"title":"x","app":"a"})", R"({"app":"a","title":"x"})"},
      {"{ \"b\" : [1, {\"z\":1, \"y\":2}] ,\n \"a\":null }", R"({"a":null,"b":[1,{"y":2,"z":1}]})"},
      // Byte order of the keys: upper case before lower case before UTF-8 sequences.
      {R"({"é":1,"a":2,"Z":3})", R"({"Z":3,"a":2,"é":1})"},
      {R"({"title":"日本語 \u00e9"})", R"({"title":"日本語 é"})"},
      {"  \"text\"  ", R"("text")"},
      // Not one JSON value: kept byte for byte.
      {"not json", "not json"},
      {R"({"a":1} trailing)", R"({"a":1} trailing)"},
      {R"({"a":1}{"b":2})", R"({"a":1}{"b":2})"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(canonical_event_data(input), expected) << input;
  }
}

TEST_F(EventRepoTest, HeartbeatMergesWithinTwiceTheIntervalAndStartsAnewPastIt) {
  struct Case {
    const char* name;
    int64_t second_at;
    const char* second_data;
    std::vector<EventSpan> expected;
  };
  // First heartbeat at 100 (duration 0) with pulse time 10.
  const Case cases[] = {
      {"gap equal to the pulse time", 110, R"({"app":"a"})", {{100, 110}}},
      {"gap one second more", 111, R"({"app":"a"})", {{100, 100}, {111, 111}}},
      {"other data", 105, R"({"app":"b"})", {{100, 100}, {105, 105}}},
      {"same value, other layout", 105, R"( { "app" : "a" } )", {{100, 105}}},
      // The clock was stepped back before the event began: a new event, which the next
      // samples grow.
      {"timestamp before the stored start", 90, R"({"app":"a"})", {{100, 100}, {90, 90}}},
  };
  for (const auto& c : cases) {
    must(conn().execute("DELETE FROM events"));
    must(insert_heartbeat(conn(), "w", 100, 0, R"({"app":"a"})", 10));
    must(insert_heartbeat(conn(), "w", c.second_at, 0, c.second_data, 10));
    EXPECT_EQ(spans(), c.expected) << c.name;
  }
}

TEST_F(EventRepoTest, HeartbeatStoresCanonicalDataAndNeverShortens) {
  must(insert_heartbeat(conn(), "w", 100, 30, R"({"title":"t", "app":"a"})", 10));
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{100, 130}}));
  EXPECT_EQ(query_text(conn(), "SELECT data FROM events"), R"({"app":"a","title":"t"})");
  // Ends earlier than the stored end: merged, end kept.
  must(insert_heartbeat(conn(), "w", 105, 5, R"({"app":"a","title":"t"})", 10));
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{100, 130}}));
}

TEST_F(EventRepoTest, StoredTextNotInCanonicalFormNeverMerges) {
  add(100, 100, R"({"title":"t","app":"a"})");
  must(insert_heartbeat(conn(), "w", 101, 0, R"({"app":"a","title":"t"})", 10));
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{100, 100}, {101, 101}}));
}

TEST_F(EventRepoTest, HeartbeatAtTheLimitsOfTimeDoesNotOverflow) {
  must(insert_heartbeat(conn(), "w", kMax - 1, 10, "x", 10));
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{kMax - 1, kMax}}));
  must(insert_heartbeat(conn(), "w", kMax, 0, "x", 10));
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{kMax - 1, kMax}}));
  must(insert_heartbeat(conn(), "w", kMin, 10, "x", 10));
  must(insert_heartbeat(conn(), "w", kMin + 5, 0, "x", 10));
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{kMax - 1, kMax}, {kMin, kMin + 10}}));
}

// The clock ran 9 h ahead for 45 s, then was stepped back, as a hardware clock in local time is
// before time sync corrects it: the hour after the step is recorded, the step costing at most
// the overlap.
TEST_F(EventRepoTest, AfterTheClockIsSteppedBackLaterSamplesGrowEventsOfTheirOwn) {
  constexpr int64_t kStep = 9 * 3600;
  const char* a = R"({"app":"a"})";
  const char* b = R"({"app":"b"})";
  auto beat = [&](int64_t from, int64_t to, const char* data) {
    for (int64_t t = from; t <= to; t += 5) must(insert_heartbeat(conn(), "w", t, 0, data, 10));
  };
  beat(1000 + kStep, 1045 + kStep, a);
  beat(1045, 2845, b);
  beat(2850, 4645, a);
  EXPECT_EQ(spans(),
            (std::vector<EventSpan>{{1000 + kStep, 1045 + kStep}, {1045, 2845}, {2850, 4645}}));

  // Once the clock reaches the event of the clock ahead, samples go into that one again: the
  // overlap is all that is lost.
  must(conn().execute("DELETE FROM events"));
  beat(200, 245, a);
  beat(100, 300, a);
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{200, 300}, {100, 195}}));
}

TEST_F(EventRepoTest, LastEventIsTheGreatestStartNotTheNewestRow) {
  EXPECT_EQ(must(last_event(conn(), "w")), std::nullopt);
  add(200, 210);
  add(100, 300);
  auto last = must(last_event(conn(), "w"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->starttime, 200);
}

TEST_F(EventRepoTest, RangeReadComparesStrictlyOnBothEnds) {
  add(50, 100);                            // ends exactly at the range start
  add(100, 100);                           // zero length at the range start
  add(200, 250);                           // starts exactly at the range end
  add(99, 101);                            // crosses the start
  add(150, 150);                           // zero length inside
  add(-1000, 10000, R"({"app":"long"})");  // covers everything, starts long before
  add(120, 130, R"({"app":"a"})", "other");
  auto events = must(events_in_range(conn(), "w", 100, 200));
  std::vector<EventSpan> got;
  for (const auto& e : events) got.push_back({e.starttime, e.endtime});
  EXPECT_EQ(got, (std::vector<EventSpan>{{-1000, 10000}, {99, 101}, {150, 150}}));
  EXPECT_TRUE(must(events_in_range(conn(), "missing", kMin, kMax)).empty());
}

// The range read bounds the start from below by the bucket's longest event; whatever the data,
// it must return exactly what the plain overlap query returns.
TEST_F(EventRepoTest, RangeReadAgreesWithThePlainOverlapQuery) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> start(0, 100000);
  std::uniform_int_distribution<int64_t> length(0, 3000);
  must(sqlite::in_transaction(conn(), [&]() -> Result<void> {
    for (int i = 0; i < 400; ++i) {
      const int64_t s = start(random);
      add(s, s + (i % 50 == 0 ? length(random) * 10 : length(random) / 10));
    }
    add(kMin, kMax, "spans all time");  // its length overflows 64 bits inside SQLite
    return {};
  }));
  auto plain = [&](int64_t from, int64_t to) {
    auto stmt = must(conn().query(
        "SELECT id FROM events WHERE bucket_id = 'w' AND starttime < ?1 AND endtime > ?2 "
        "ORDER BY starttime ASC, id ASC",
        to, from));
    std::vector<int64_t> ids;
    while (must(stmt.step())) ids.push_back(stmt.column_int64(0));
    return ids;
  };
  const std::pair<int64_t, int64_t> ranges[] = {{0, 1000},    {50000, 50001}, {99000, 200000},
                                                {kMin, kMax}, {kMin, 0},      {100000, kMax},
                                                {-5, 5},      {30000, 30000}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& [from, to] : ranges) {
      std::vector<int64_t> ids;
      auto events = must(events_in_range(conn(), "w", from, to));
      for (const auto& e : events) ids.push_back(e.id);
      std::vector<int64_t> expected = plain(from, to);
      // Equal starts may come in either order; compare as sets, then check the order by start.
      std::vector<int64_t> sorted_ids = ids;
      std::sort(sorted_ids.begin(), sorted_ids.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(sorted_ids, expected) << from << ".." << to;
      EXPECT_TRUE(std::is_sorted(events.begin(), events.end(), [](const auto& a, const auto& b) {
        return a.starttime < b.starttime;
      }));
    }
    // Second round without the all-time event, so the lower bound is a real one.
    must(conn().execute("DELETE FROM events WHERE data = 'spans all time'"));
  }
}

TEST_F(EventRepoTest, OpeningCreatesTheSpanIndexWithoutChangingTheSchemaVersion) {
  EXPECT_EQ(query_int(conn(), "PRAGMA user_version"), 6);
  EXPECT_EQ(
      query_int(conn(), "SELECT count(*) FROM sqlite_master WHERE name = 'idx_events_bucket_span'"),
      1);
  must(ensure_event_indexes(conn()));  // idempotent
}

TEST_F(EventRepoTest, TrimCasesOfTheRange) {
  struct Case {
    const char* name;
    std::optional<int64_t> from, to;
    int64_t count;
    std::vector<EventSpan> expected;  // by start, then end
  };
  const std::vector<EventSpan> fixture = {{50, 250},  {50, 150}, {150, 250},
                                          {120, 180}, {20, 100}, {200, 260}};
  const Case cases[] = {
      {"both bounds",
       100,
       200,
       4,
       {{20, 100}, {50, 100}, {50, 100}, {200, 250}, {200, 250}, {200, 260}}},
      {"only from", 100, std::nullopt, 5, {{20, 100}, {50, 100}, {50, 100}}},
      {"only to", std::nullopt, 200, 5, {{200, 250}, {200, 250}, {200, 260}}},
  };
  for (const auto& c : cases) {
    must(conn().execute("DELETE FROM events"));
    for (const auto& span : fixture) add(span.starttime, span.endtime, R"({"k":1})");
    add(120, 130, R"({"k":2})", "other");
    const std::string buckets[] = {"w"};
    EXPECT_EQ(must(trim_events_range(conn(), c.from, c.to, std::span<const std::string>(buckets))),
              c.count)
        << c.name;
    auto got = spans();
    std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) {
      return std::pair(a.starttime, a.endtime) < std::pair(b.starttime, b.endtime);
    });
    EXPECT_EQ(got, c.expected) << c.name;
    EXPECT_EQ(spans("other"), (std::vector<EventSpan>{{120, 130}})) << c.name;
  }
  // The split-off part keeps the bucket and the data as stored.
  EXPECT_EQ(query_int(conn(),
                      "SELECT count(*) FROM events WHERE data <> '{\"k\":1}' AND "
                      "bucket_id = 'w'"),
            0);
}

TEST_F(EventRepoTest, TrimRefusesBadBoundsAndIgnoresEmptyOrForeignBucketLists) {
  add(50, 250);
  auto neither = trim_events_range(conn(), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(neither);
  EXPECT_EQ(
      neither.error(),
      AppError::other("範囲削除には from または to が必要です（全件削除は delete_all を使用）"));
  auto equal = trim_events_range(conn(), 100, 100, std::nullopt);
  ASSERT_FALSE(equal);
  EXPECT_EQ(
      equal.error(),
      AppError::other("範囲削除の from は to より前である必要があります（from >= to は不正）"));
  EXPECT_EQ(must(trim_events_range(conn(), 100, 200, std::span<const std::string>())), 0);
  const std::string others[] = {"other"};
  EXPECT_EQ(must(trim_events_range(conn(), 100, 200, std::span<const std::string>(others))), 0);
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{50, 250}}));
  // Without a list every bucket is trimmed.
  EXPECT_EQ(must(trim_events_range(conn(), 100, 200, std::nullopt)), 1);
}

TEST_F(EventRepoTest, OverlappingSpansKeepOnlyListedBuckets) {
  add(10, 20);
  add(30, 40);
  add(15, 35, "x", "other");
  const std::string w[] = {"w"};
  auto got = must(overlapping_event_spans(conn(), 18, std::nullopt, w));
  std::sort(got.begin(), got.end(),
            [](const auto& a, const auto& b) { return a.starttime < b.starttime; });
  EXPECT_EQ(got, (std::vector<EventSpan>{{10, 20}, {30, 40}}));
  EXPECT_TRUE(must(overlapping_event_spans(conn(), 0, 100, {})).empty());
}

TEST_F(EventRepoTest, BucketsKeepTheirFirstValuesAndOutliveDeleteAll) {
  must(ensure_bucket(conn(), "w", "afkstatus", "99"));
  must(ensure_bucket(conn(), "b", "afkstatus", "1"));
  EXPECT_EQ(must(list_buckets(conn())), (std::vector<Bucket>{{"b", "afkstatus", "1"},
                                                             {"other", "currentwindow", "0"},
                                                             {"w", "currentwindow", "0"}}));
  EXPECT_EQ(must(bucket_ids_by_type(conn(), "currentwindow")),
            (std::vector<std::string>{"other", "w"}));
  EXPECT_TRUE(must(bucket_ids_by_type(conn(), "unknown")).empty());
  add(1, 2);
  add(3, 4);
  EXPECT_EQ(must(delete_all_events(conn())), 2);
  EXPECT_EQ(must(list_buckets(conn())).size(), 3u);
}

TEST_F(EventRepoTest, AWronglyTypedColumnFailsTheWholeRead) {
  add(1, 2);
  must(conn().execute(
      "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES ('w', 3, 4, x'00ff')"));
  auto read = events_of_bucket(conn(), "w");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ErrorKind::Db);
}

TEST_F(EventRepoTest, InsertersRebindPerRowAndKeepTakenIdsUntouched) {
  const int64_t taken = add(10, 20, "a");
  auto keeping = must(IdKeepingEventInserter::prepare(conn()));
  EXPECT_FALSE(must(keeping.insert(taken, "other", 30, 40, "b")));
  EXPECT_TRUE(must(keeping.insert(taken + 5, "other", 1, 2, "c")));
  EXPECT_TRUE(must(keeping.insert(taken + 6, "w", 3, 4, "d")));
  EXPECT_EQ(must(events_of_bucket(conn(), "other")),
            (std::vector<StoredEvent>{{taken + 5, 1, 2, "c"}}));
  EXPECT_EQ(must(events_of_bucket(conn(), "w")),
            (std::vector<StoredEvent>{{taken, 10, 20, "a"}, {taken + 6, 3, 4, "d"}}));

  auto fresh = must(EventInserter::prepare(conn()));
  must(fresh.insert("other", 50, 60, "e"));
  must(fresh.insert("other", 50, 60, "e"));
  must(insert_event(conn(), "other", 70, 80, "f"));
  const auto rows = must(events_of_bucket(conn(), "other"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], (StoredEvent{taken + 7, 50, 60, "e"}));
  EXPECT_EQ(rows[2], (StoredEvent{taken + 8, 50, 60, "e"}));
  EXPECT_EQ(rows[3], (StoredEvent{taken + 9, 70, 80, "f"}));
}

TEST_F(EventRepoTest, LookupsByStartReadOneBucketInOrderAndStopWhenAsked) {
  const int64_t a = add(10, 20, "a");
  add(30, 40, "b");
  const int64_t c = add(10, 15, "c");
  const int64_t d = add(20, 25, "d");
  add(15, 16, "elsewhere", "other");
  auto by_start = must(EventsByStart::prepare(conn()));
  auto collect_into = [](std::vector<StoredEvent>& into) {
    return [&into](const StoredEvent& event) {
      into.push_back(event);
      return true;
    };
  };
  // Both ends are inside; a statement ended early is ready for the next call.
  for (int round = 0; round < 2; ++round) {
    std::vector<StoredEvent> seen;
    must(by_start.starting_in("w", 10, 20, 10, collect_into(seen)));
    EXPECT_EQ(seen,
              (std::vector<StoredEvent>{{a, 10, 20, "a"}, {c, 10, 15, "c"}, {d, 20, 25, "d"}}));
    int visits = 0;
    must(by_start.starting_in("w", 0, 100, 10, [&](const StoredEvent&) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2);
  }
  std::vector<StoredEvent> limited;
  must(by_start.starting_in("w", 0, 100, 3, collect_into(limited)));
  EXPECT_EQ(limited.size(), 3u);

  // Strictly before, the latest first.
  std::vector<StoredEvent> before;
  must(by_start.starting_before("w", 30, 10, collect_into(before)));
  EXPECT_EQ(before,
            (std::vector<StoredEvent>{{d, 20, 25, "d"}, {c, 10, 15, "c"}, {a, 10, 20, "a"}}));
  std::vector<StoredEvent> none;
  must(by_start.starting_before("w", 10, 10, collect_into(none)));
  EXPECT_TRUE(none.empty());
}

TEST_F(EventRepoTest, DeletingByStartIsHalfOpenAndKeepsOtherBuckets) {
  add(9, 50);    // began before: stays, however far it reaches in
  add(10, 11);   // at the start: goes
  add(19, 100);  // inside, ending past the range: goes
  add(20, 21);   // at the end: stays
  add(15, 16, R"({"app":"a"})", "other");
  must(delete_events_starting_in(conn(), "w", 10, 20));
  EXPECT_EQ(spans(), (std::vector<EventSpan>{{9, 50}, {20, 21}}));
  EXPECT_EQ(spans("other"), (std::vector<EventSpan>{{15, 16}}));
}

TEST_F(EventRepoTest, BucketScanYieldsTheBucketsEventsInIdOrderOnEitherPath) {
  // Starts fall as ids rise, and the other bucket's rows sit between them.
  for (int64_t i = 0; i < 5; ++i) {
    add(100 - i, 200, R"({"n":)" + std::to_string(i) + "}");
    add(i, i + 1, "{}", "other");
  }
  must(ensure_bucket(conn(), "empty", "currentwindow", "0"));
  const auto expected = must(events_of_bucket(conn(), "w"));
  for (const BucketScanPath path : {BucketScanPath::WholeTable, BucketScanPath::BucketIndex}) {
    SCOPED_TRACE(static_cast<int>(path));
    auto scan = must(BucketEventScan::open(conn(), "w", path));
    std::vector<StoredEvent> got;
    while (auto row = must(scan.next())) got.push_back(std::move(*row));
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(must(scan.next()));
    auto empty = must(BucketEventScan::open(conn(), "empty", path));
    EXPECT_FALSE(must(empty.next()));
  }
}

}  // namespace
}  // namespace km::storage
