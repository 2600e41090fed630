#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "storage/range_purge.h"
#include "support/activity_db.h"
#include "support/db_fixture.h"
#include "support/sync_devices.h"
#include "sync/data_export.h"
#include "util/device.h"
#include "util/time.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using testing::Device;
using testing::read_text;
using testing::write_text;

class DataExportTest : public ::testing::Test {
 protected:
  km::testing::TempDir dir_;
  Device a_{"PC-A"};
  Device b_{"PC-B"};
  std::string path(const std::string& name) { return (dir_.path() / name).string(); }
  int64_t events(Device& d) { return d.count("SELECT COUNT(*) FROM events"); }
};

TEST_F(DataExportTest, TheLayoutOfTheFile) {
  EXPECT_EQ(must(export_data(a_.db(), path("empty.json"))).path, path("empty.json"));
  EXPECT_EQ(read_text(path("empty.json")), "{\n  \"buckets\": {}\n}");

  a_.sql(R"(INSERT INTO buckets (id, type, created) VALUES ('b1', 'currentwindow', '1700000000'),
              ('b2', 'afkstatus', 'made by hand');
            INSERT INTO events (id, bucket_id, starttime, endtime, data) VALUES
              (7, 'b1', 1700000000, 1700000300, '{"title":"t","app":"a","n":[1,{}]}'),
              (8, 'b1', 1700000300, 1700000300, 'null');)");
  must(export_data(a_.db(), path("x.json")));
  EXPECT_EQ(read_text(path("x.json")), R"({
  "buckets": {
    "b1": {
      "id": "b1",
      "type": "currentwindow",
      "created": "2023-11-14T22:13:20Z",
      "events": [
        {
          "id": 7,
          "timestamp": "2023-11-14T22:13:20Z",
          "duration": 300.0,
          "data": {
            "app": "a",
            "n": [
              1,
              {}
            ],
            "title": "t"
          }
        },
        {
          "id": 8,
          "timestamp": "2023-11-14T22:18:20Z",
          "duration": 0.0,
          "data": null
        }
      ]
    },
    "b2": {
      "id": "b2",
      "type": "afkstatus",
      "created": "made by hand",
      "events": []
    }
  }
})");
}

TEST_F(DataExportTest, RoundTripsInsertWhatIsNewAndOnlyThat) {
  a_.add_buckets();
  a_.add_event("kestrowmark-window_PC-A", 100, 160, R"({"app":"a"})");
  a_.add_event("kestrowmark-afk_PC-A", 100, 200, R"({"status":"not-afk"})");
  b_.add_buckets();
  // The same ids as A's events, but other events.
  b_.add_event("kestrowmark-window_PC-B", 500, 560, R"({"app":"b"})");
  b_.add_event("kestrowmark-window_PC-B", 600, 660, R"({"app":"b"})");
  b_.add_event("kestrowmark-window_PC-B", 700, 760, R"({"app":"b"})");
  must(export_data(a_.db(), path("a.json")));
  must(export_data(b_.db(), path("b.json")));

  EXPECT_EQ(must(import_data(a_.db(), path("a.json"))), 0);
  EXPECT_EQ(must(import_data(a_.db(), path("b.json"))), 3);
  EXPECT_EQ(events(a_), 5);
  EXPECT_EQ(must(import_data(a_.db(), path("b.json"))), 0);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM buckets"), 6);

  Device empty("PC-C");
  EXPECT_EQ(must(import_data(empty.db(), path("a.json"))), 2);
  EXPECT_EQ(must(import_data(empty.db(), path("a.json"))), 0);
  must(export_data(empty.db(), path("c.json")));
  EXPECT_EQ(read_text(path("c.json")), read_text(path("a.json")));
}

// An export lays the stored data out anew; importing it back must still find every event.
TEST_F(DataExportTest, ImportingOnesOwnExportInsertsNothingWhateverTheStoredText) {
  a_.sql("INSERT INTO buckets (id, type, created) VALUES ('b', 't', '1')");
  const char* stored[] = {
      R"({"app":"a","app":"b"})",        // a repeated key: the export keeps the last one
      "{\"app\":\"c\"}\n",               // a trailing line feed
      R"( { "z" : 1.50, "a" : [ ] } )",  // spacing, key order and a number's form
  };
  for (int i = 0; i < 3; ++i) {
    a_.sql(
        fmt::format("INSERT INTO events (id, bucket_id, starttime, endtime, data) VALUES "
                    "({}, 'b', {}, {}, '{}')",
                    i + 1, 1000 * i, 1000 * i + 600, stored[i]));
  }
  must(export_data(a_.db(), path("own.json")));
  EXPECT_EQ(must(import_data(a_.db(), path("own.json"))), 0);
  EXPECT_EQ(must(import_data(a_.db(), path("own.json"))), 0);
  EXPECT_EQ(events(a_), 3);

  // Another event under a taken id is still added, under a fresh id.
  a_.sql("UPDATE events SET data = '{\"app\":\"other\"}' WHERE id = 1");
  EXPECT_EQ(must(import_data(a_.db(), path("own.json"))), 1);
  EXPECT_EQ(events(a_), 4);
}

// PC-A's file goes to PC-B, whose own events hold A's ids, so B keeps A's events under fresh
// ids; B's file then brings them back to A under ids that are free there.
TEST_F(DataExportTest, AnExportRoundTripBetweenTwoDevicesStoresEachRecordOnce) {
  a_.add_buckets();
  a_.add_event("kestrowmark-window_PC-A", 100, 160, R"({"app":"a","title":"one"})");
  a_.add_event("kestrowmark-window_PC-A", 160, 220, R"({"app":"a","title":"two"})");
  a_.add_event("kestrowmark-afk_PC-A", 100, 220, R"({"status":"not-afk"})");
  b_.add_buckets();
  b_.add_event("kestrowmark-window_PC-B", 500, 560, R"({"app":"b"})");
  b_.add_event("kestrowmark-window_PC-B", 560, 620, R"({"app":"b","title":"x"})");
  b_.add_event("kestrowmark-afk_PC-B", 500, 620, R"({"status":"not-afk"})");
  must(export_data(a_.db(), path("a.json")));
  EXPECT_EQ(must(import_data(b_.db(), path("a.json"))), 3);
  must(export_data(b_.db(), path("b.json")));

  EXPECT_EQ(must(import_data(a_.db(), path("b.json"))), 3);
  EXPECT_EQ(events(a_), 6);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM events WHERE bucket_id LIKE '%PC-A'"), 3);
  EXPECT_EQ(must(import_data(a_.db(), path("b.json"))), 0);
  EXPECT_EQ(must(import_data(b_.db(), path("a.json"))), 0);
  EXPECT_EQ(events(b_), 6);
}

// A file of many read blocks whose every id B's own events hold: each of A's events comes in once,
// whole, under a fresh id, and B's own stay as they were.
TEST_F(DataExportTest, ALargePeerFileWhoseIdsAreTakenComesInWhole) {
  constexpr int kEvents = 3000;
  a_.add_buckets();
  b_.add_buckets();
  a_.sql("BEGIN");
  b_.sql("BEGIN");
  for (int i = 0; i < kEvents; ++i) {
    a_.add_event("kestrowmark-window_PC-A", 1000 + i * 10, 1005 + i * 10,
                 fmt::format(R"({{"app":"editor","title":"a file called {} - Editor"}})", i));
    b_.add_event("kestrowmark-window_PC-B", 1000 + i * 10, 1005 + i * 10, R"({"app":"b"})");
  }
  a_.sql("COMMIT");
  b_.sql("COMMIT");
  must(export_data(a_.db(), path("a.json")));
  ASSERT_GT(fs::file_size(path("a.json")), 4u << 16);

  EXPECT_EQ(must(import_data(b_.db(), path("a.json"))), kEvents);
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM events WHERE bucket_id = 'kestrowmark-window_PC-B' "
                     "AND id <= 3000 AND data = '{\"app\":\"b\"}'"),
            kEvents);
  EXPECT_EQ(b_.count("SELECT COUNT(DISTINCT data) FROM events WHERE id > 3000 AND bucket_id = "
                     "'kestrowmark-window_PC-A' AND endtime - starttime = 5"),
            kEvents);
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM events WHERE data LIKE '%a file called 2999 -%' AND "
                     "starttime = 1000 + 2999 * 10"),
            1);
}

// What PC-B holds of PC-A through sync was cut at the start of day; A's own record is whole, and
// has grown since. Either form coming back through an export finds the other.
TEST_F(DataExportTest, ARecordFromSyncAndFromThePeersExportIsStoredOnce) {
  km::testing::ScopedTimeZone utc("UTC");
  km::testing::TempDir shared;
  const std::string window = "kestrowmark-window_PC-A";
  const std::string data = R"({"app":"editor","title":"notes"})";
  for (Device* d : {&a_, &b_}) {
    d->add_buckets();
    testing::enable_sync(*d, shared.path());
  }
  a_.add_event(window, testing::kDayStart - 1800, testing::kDayStart + 1800, data);
  a_.add_event(window, testing::kNoon - 600, testing::kNoon - 300, data);
  ASSERT_EQ(must(a_.pass(testing::kNoon)), SyncOutcome::Ran);
  ASSERT_EQ(must(b_.pass(testing::kNoon)), SyncOutcome::Ran);
  ASSERT_EQ(b_.count("SELECT COUNT(*) FROM events WHERE bucket_id = '" + window + "'"), 3);

  a_.sql("UPDATE events SET endtime = endtime + 60 WHERE starttime = " +
         std::to_string(testing::kNoon - 600));
  must(export_data(b_.db(), path("b.json")));
  EXPECT_EQ(must(import_data(a_.db(), path("b.json"))), 0);
  EXPECT_EQ(events(a_), 2);

  must(export_data(a_.db(), path("a.json")));
  // Only what A recorded since goes in.
  EXPECT_EQ(must(import_data(b_.db(), path("a.json"))), 1);
  EXPECT_EQ(b_.count("SELECT COUNT(*) FROM events WHERE bucket_id = '" + window +
                     "' AND starttime = " + std::to_string(testing::kNoon - 300) +
                     " AND endtime = " + std::to_string(testing::kNoon - 240)),
            1);
  // An event with other data at the same time is another record.
  a_.sql("UPDATE events SET data = '{\"app\":\"other\"}' WHERE starttime = " +
         std::to_string(testing::kDayStart - 1800));
  EXPECT_EQ(must(import_data(a_.db(), path("b.json"))), 2);
}

// Seconds of the bucket's events, and of their overlaps with one another: what a day's totals
// would count twice.
struct BucketTime {
  int64_t total = 0;
  int64_t overlap = 0;
  bool operator==(const BucketTime&) const = default;
};
void PrintTo(const BucketTime& t, std::ostream* out) {
  *out << "total " << t.total << " s, overlapping " << t.overlap << " s";
}
BucketTime bucket_time(Device& d, const std::string& bucket) {
  const std::string q = "'" + bucket + "'";
  return {
      d.count("SELECT COALESCE(SUM(endtime - starttime), 0) FROM events WHERE bucket_id = " + q),
      d.count("SELECT COALESCE(SUM(MIN(a.endtime, b.endtime) - MAX(a.starttime, b.starttime)), "
              "0) FROM events a JOIN events b ON a.bucket_id = b.bucket_id AND a.id < b.id "
              "WHERE a.bucket_id = " +
              q + " AND a.starttime < b.endtime AND b.starttime < a.endtime")};
}

// 09:50-10:40 recorded as one event and exported; then 10:00-10:10 deleted, which cuts it in
// two. The older file brings back only what no stored piece covers: the deleted ten minutes,
// as its data say, and nothing twice. So does the newer file on a device that has the older
// one's event, and a file holding one piece of what is stored.
TEST_F(DataExportTest, AFileEventGoesInOnlyWhereNoEqualStoredEventCoversIt) {
  km::testing::ScopedTimeZone utc("UTC");
  const std::string window = km::testing::ActivityDb::window_bucket("PC-A");
  const std::string data = R"({"app":"editor","title":"notes"})";
  const int64_t at950 = testing::kDayStart + 5 * 3600 + 50 * 60;
  const int64_t at1000 = at950 + 600, at1010 = at950 + 1200, at1040 = at950 + 3000;
  a_.add_buckets();
  a_.add_event(window, at950, at1040, data);
  must(export_data(a_.db(), path("before.json")));
  {
    auto self = a_.as_self();
    auto guard = a_.db().lock();
    must(storage::delete_range(guard.conn(), dir_.path(), at1000, at1010, false));
  }
  ASSERT_EQ(bucket_time(a_, window), (BucketTime{2400, 0}));
  must(export_data(a_.db(), path("after.json")));

  EXPECT_EQ(must(import_data(a_.db(), path("before.json"))), 1);
  EXPECT_EQ(bucket_time(a_, window), (BucketTime{3000, 0}));
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM events WHERE bucket_id = '" + window +
                     "' AND starttime = " + std::to_string(at1000) +
                     " AND endtime = " + std::to_string(at1010)),
            1);
  EXPECT_EQ(must(import_data(a_.db(), path("before.json"))), 0);
  EXPECT_EQ(must(import_data(a_.db(), path("after.json"))), 0);

  // PC-B got the cut record first, then the older file; and the other way round.
  for (bool cut_first : {true, false}) {
    SCOPED_TRACE(cut_first ? "cut record first" : "whole record first");
    Device b("PC-B");
    EXPECT_EQ(must(import_data(b.db(), path(cut_first ? "after.json" : "before.json"))),
              cut_first ? 2 : 1);
    EXPECT_EQ(must(import_data(b.db(), path(cut_first ? "before.json" : "after.json"))),
              cut_first ? 1 : 0);
    EXPECT_EQ(bucket_time(b, window), (BucketTime{3000, 0}));
  }

  // Stored: only the later piece, and an event of other data over the earlier part.
  Device c("PC-C");
  c.add_buckets("PC-A");
  c.add_event(window, at1010, at1040, data);
  c.add_event(window, at950, at1000, R"({"app":"mail"})");
  EXPECT_EQ(must(import_data(c.db(), path("before.json"))), 1);
  EXPECT_EQ(c.count("SELECT COUNT(*) FROM events WHERE starttime = " + std::to_string(at950) +
                    " AND endtime = " + std::to_string(at1010) + " AND data = '" + data + "'"),
            1);
}

// File events before, among and after what the bucket holds: each brings only what no stored
// event of equal data covers.
TEST_F(DataExportTest, FileEventsAroundStoredOnesBringOnlyWhatIsMissing) {
  const std::string window = km::testing::ActivityDb::window_bucket("PC-A");
  const std::string data = R"({"app":"editor"})";
  a_.add_buckets();
  a_.add_event(window, 1000, 1100, data);
  a_.add_event(window, 2000, 2100, data);
  struct Case {
    int64_t start, end;
    std::vector<std::pair<int64_t, int64_t>> added;
  };
  const Case cases[] = {
      {500, 600, {{500, 600}}},      // before the first
      {950, 1050, {{950, 1000}}},    // into the first
      {1000, 1100, {}},              // the first again
      {2050, 2200, {{2100, 2200}}},  // past the last's start, beyond its end
      {2020, 2080, {}},              // within the last
      {2100, 2100, {}},              // the last's end, no length
      {3000, 3100, {{3000, 3100}}},  // after the last
  };
  nlohmann::json file_events = nlohmann::json::array();
  int64_t id = 100;
  for (const auto& c : cases) {
    file_events.push_back({{"id", id++},
                           {"timestamp", util::rfc3339_from_secs(c.start)},
                           {"duration", c.end - c.start},
                           {"data", nlohmann::json::parse(data)}});
  }
  nlohmann::json doc = {
      {"buckets",
       {{window,
         {{"id", window}, {"type", "currentwindow"}, {"created", "1"}, {"events", file_events}}}}}};
  write_text(path("around.json"), doc.dump());

  EXPECT_EQ(must(import_data(a_.db(), path("around.json"))), 4);
  for (const auto& c : cases) {
    for (const auto& [from, to] : c.added) {
      EXPECT_EQ(a_.count(fmt::format("SELECT COUNT(*) FROM events WHERE starttime = {} AND "
                                     "endtime = {}",
                                     from, to)),
                1)
          << c.start << "-" << c.end;
    }
  }
  EXPECT_EQ(events(a_), 6);
}

// A file that holds its events twice (joined from two exports, or written twice by another
// tool) stores each once, whatever the bucket held before: 48 five-minute events are 4 h.
TEST_F(DataExportTest, AFileWhoseEventsRepeatStoresEachOnce) {
  const std::string window = km::testing::ActivityDb::window_bucket("PC-A");
  const int64_t first = testing::kDayStart + 4 * 3600;
  const auto event = [&](int64_t id, int i) {
    return nlohmann::json{{"id", id},
                          {"timestamp", util::rfc3339_from_secs(first + i * 300)},
                          {"duration", 300.0},
                          {"data", {{"app", i % 2 ? "editor" : "mail"}}}};
  };
  struct Case {
    const char* name;
    bool same_ids;     // the repeat keeps the event's id
    bool interleaved;  // each event followed by its repeat, else the whole list twice
    bool held_before;  // the bucket held an event before the day
  };
  const Case cases[] = {
      {"list twice, new ids, empty database", false, false, false},
      {"list twice, same ids, empty database", true, false, false},
      {"each event twice, empty database", false, true, false},
      {"list twice, a record held before", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device d("PC-A");
    if (c.held_before) {
      d.add_buckets();
      d.add_event(window, first - 3 * 3600, first - 2 * 3600, R"({"app":"mail"})");
    }
    nlohmann::json events = nlohmann::json::array();
    for (int i = 0; i < 48; ++i) {
      events.push_back(event(100 + i, i));
      if (c.interleaved) events.push_back(event(1000 + i, i));
    }
    if (!c.interleaved) {
      for (int i = 0; i < 48; ++i) events.push_back(event(c.same_ids ? 100 + i : 1000 + i, i));
    }
    const nlohmann::json doc = {
        {"buckets",
         {{window,
           {{"id", window}, {"type", "currentwindow"}, {"created", "1"}, {"events", events}}}}}};
    write_text(path("twice.json"), doc.dump());
    EXPECT_EQ(must(import_data(d.db(), path("twice.json"))), 48);
    EXPECT_EQ(bucket_time(d, window), (BucketTime{4 * 3600 + (c.held_before ? 3600 : 0), 0}));
    EXPECT_EQ(must(import_data(d.db(), path("twice.json"))), 0);
  }
}

// Versions before the address trimming stored (and exported) the whole address: its query and
// fragment must not come back through an import, nor make the page's time count twice.
TEST_F(DataExportTest, ImportedAddressesAreTrimmedAsRecordedOnes) {
  const std::string web = km::testing::ActivityDb::web_bucket("PC-A");
  const std::string old_file = fmt::format(
      R"({{"buckets": {{"{0}": {{"id": "{0}", "type": "web.tabs", "created": "1", "events": [
        {{"id": 1, "timestamp": "2024-01-01T09:00:00Z", "duration": 1800, "data":
          {{"domain": "mail.example.com", "title": "Inbox",
            "url": "https://user:pw@mail.example.com/inbox?session=SECRET-TOKEN#inbox"}}}},
        {{"id": 2, "timestamp": "2024-01-01T10:00:00Z", "duration": 60, "data":
          {{"domain": "example.com", "title": "Settings", "url": "chrome://settings/?x=SECRET"}}}}
      ]}},
      "b": {{"id": "b", "type": "other", "created": "1", "events": [
        {{"id": 3, "timestamp": "2024-01-01T09:00:00Z", "duration": 5, "data":
          {{"url": "https://e.example/?kept"}}}}]}}}}}})",
      web);
  write_text(path("old.json"), old_file);
  const std::string trimmed =
      R"({"domain":"mail.example.com","title":"Inbox","url":"https://mail.example.com/inbox"})";
  const int64_t nine = 1704099600;

  // Into a database that has nothing of it: stored as the collector would have stored it.
  EXPECT_EQ(must(import_data(a_.db(), path("old.json"))), 3);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM events WHERE data LIKE '%SECRET%'"), 0);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM events WHERE id = 1 AND data = '" + trimmed + "'"), 1);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM events WHERE id = 2 AND data = "
                     "'{\"domain\":\"example.com\",\"title\":\"Settings\"}'"),
            1);
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM events WHERE bucket_id = 'b' AND data LIKE '%kept%'"), 1)
      << "only page buckets hold page addresses";

  // Where the trimmed event is stored, or the whole address from before the trimming, the
  // file's event is that one.
  for (const std::string& stored :
       {trimmed, std::string(R"({"domain":"mail.example.com","title":"Inbox",)"
                             R"("url":"https://mail.example.com/inbox?session=SECRET-TOKEN"})")}) {
    SCOPED_TRACE(stored);
    Device b("PC-B");
    b.add_buckets("PC-A");
    b.add_event(web, nine, nine + 1800, stored);
    EXPECT_EQ(must(import_data(b.db(), path("old.json"))), 2);
    EXPECT_EQ(b.count("SELECT SUM(endtime - starttime) FROM events WHERE bucket_id = '" + web +
                      "' AND data LIKE '%mail.example.com%'"),
              1800);
  }
}

TEST_F(DataExportTest, AFileThatIsNotUtf8IsRefusedWithAReadableMessage) {
  const std::string in_data =
      R"({"buckets": {"b": {"id": "b", "type": "t", "created": "1", "events": [{"id": 1, )"
      R"("timestamp": "2024-01-01T00:00:00Z", "duration": 1, "data": "caf)"
      "\xe9"
      R"("}]}}})";
  for (const std::string& text : {std::string("{\"buckets\": {\"\xff\xfe\": 1}}"), in_data}) {
    write_text(path("latin.json"), text);
    auto imported = import_data(a_.db(), path("latin.json"));
    ASSERT_FALSE(imported);
    EXPECT_TRUE(util::is_valid_utf8(imported.error().detail)) << imported.error().detail;
    EXPECT_NE(imported.error().detail.find("UTF-8"), std::string::npos) << imported.error().detail;
    EXPECT_EQ(a_.count("SELECT COUNT(*) FROM buckets") + events(a_), 0);
  }
}

// Few buckets are read by a table scan, many through the bucket index: both give each bucket's
// events in id order, whatever their start times, and a repeated data value each time in full.
TEST_F(DataExportTest, EventsComeInIdOrderWithFewOrManyBuckets) {
  auto ids_in_file = [&](const std::string& name) {
    const auto doc = nlohmann::json::parse(read_text(path(name)));
    std::vector<int64_t> ids;
    for (const auto& bucket : doc["buckets"])
      for (const auto& event : bucket["events"]) {
        EXPECT_EQ(event["data"], nlohmann::json::parse(R"({"app":"same"})"));
        ids.push_back(event["id"]);
      }
    return ids;
  };
  for (int buckets : {2, 12}) {
    SCOPED_TRACE(buckets);
    Device d("PC-" + std::to_string(buckets));
    std::vector<int64_t> expected;
    for (int b = 0; b < buckets; ++b) {
      d.sql(fmt::format("INSERT INTO buckets (id, type, created) VALUES ('b{:02}', 't', '1')", b));
    }
    int64_t id = 1;
    for (int round = 0; round < 3; ++round) {
      for (int b = 0; b < buckets; ++b) {
        d.sql(
            fmt::format("INSERT INTO events (id, bucket_id, starttime, endtime, data) VALUES "
                        "({}, 'b{:02}', {}, {}, '{{\"app\":\"same\"}}')",
                        id, b, 1000 - id, 1000 - id));
        ++id;
      }
    }
    for (int b = 0; b < buckets; ++b)
      for (int round = 0; round < 3; ++round) expected.push_back(1 + round * buckets + b);
    const std::string name = "order" + std::to_string(buckets) + ".json";
    must(export_data(d.db(), path(name)));
    EXPECT_EQ(ids_in_file(name), expected);
  }
}

TEST_F(DataExportTest, ImportReadsTheLenientFormsAndConvertsTimes) {
  write_text(path("in.json"), R"([{"k": {"other": 1, "events": [
      [1, "2024-01-01T00:00:00.9+01:00", 2.5, {"b": 1, "a": 2}],
      {"data": null, "duration": 2.4, "timestamp": "2024-01-01T00:00:10Z", "id": 2},
      {"id": 3, "timestamp": "2024-01-01T00:00:20Z", "duration": -4, "data": 1}],
    "created": "+0001700000000", "type": "t", "id": "real"},
  "k2": ["r2", "t", "2023-11-14T22:13:20Z", []]}] )");
  EXPECT_EQ(must(import_data(a_.db(), path("in.json"))), 3);
  auto guard = a_.db().lock();
  auto& conn = guard.conn();
  EXPECT_EQ(km::testing::query_text(conn, "SELECT created FROM buckets WHERE id = 'real'"),
            "1700000000");
  EXPECT_EQ(km::testing::query_text(conn, "SELECT created FROM buckets WHERE id = 'r2'"),
            "1700000000");
  EXPECT_EQ(km::testing::query_text(conn,
                                    "SELECT bucket_id || starttime || '-' || endtime || "
                                    "data FROM events WHERE id = 1"),
            R"(real1704063600-1704063603{"a":2,"b":1})");
  EXPECT_EQ(km::testing::query_int(conn, "SELECT endtime - starttime FROM events WHERE id = 2"), 2);
  EXPECT_EQ(km::testing::query_text(conn, "SELECT data FROM events WHERE id = 2"), "null");
  EXPECT_EQ(km::testing::query_int(conn, "SELECT endtime - starttime FROM events WHERE id = 3"), 0);
}

TEST_F(DataExportTest, AFileThatFailsAnywhereChangesNothing) {
  const std::string good_bucket =
      R"("a": {"id": "a", "type": "t", "created": "1", "events": [{"id": 1, "timestamp": "2024-01-01T00:00:00Z", "duration": 1, "data": {}}]})";
  struct Case {
    std::string name;
    std::string text;
    ErrorKind kind;
    std::string message;
  };
  const Case cases[] = {
      {"bad created",
       "{\"buckets\": {" + good_bucket +
           R"(, "b": {"id": "b", "type": "t", "created": "yesterday", "events": []}}})",
       ErrorKind::Other,
       "バケットの created を解釈できません（RFC3339 または Unix 秒が必要）: yesterday"},
      {"bad timestamp",
       "{\"buckets\": {" + good_bucket +
           R"(, "b": {"id": "b", "type": "t", "created": "1", "events": [{"id": 2, "timestamp": "x", "duration": 1, "data": {}}]}}})",
       ErrorKind::Other, ""},
      {"missing data",
       "{\"buckets\": {" + good_bucket +
           R"(, "b": {"id": "b", "type": "t", "created": "1", "events": [{"id": 2, "timestamp": "x", "duration": 1}]}}})",
       ErrorKind::Serialization, "missing field `data`"},
      {"fractional id",
       "{\"buckets\": {" + good_bucket +
           R"(, "b": {"id": "b", "type": "t", "created": "1", "events": [{"id": 2.5, "timestamp": "x", "duration": 1, "data": 1}]}}})",
       ErrorKind::Serialization, ""},
      {"repeated member",
       "{\"buckets\": {" + good_bucket +
           R"(, "b": {"id": "b", "id": "c", "type": "t", "created": "1", "events": []}}})",
       ErrorKind::Serialization, "duplicate field `id`"},
      {"text after the document", "{\"buckets\": {" + good_bucket + "}} x",
       ErrorKind::Serialization, ""},
      {"not the format", R"({"records": []})", ErrorKind::Serialization, "missing field `buckets`"},
      {"not JSON", "kestrowmark", ErrorKind::Serialization, ""},
      {"not UTF-8", "{\"buckets\": {\"\xff\": 1}}", ErrorKind::Serialization, ""},
  };
  for (const auto& c : cases) {
    write_text(path("bad.json"), c.text);
    auto imported = import_data(a_.db(), path("bad.json"));
    ASSERT_FALSE(imported) << c.name;
    EXPECT_EQ(imported.error().kind, c.kind) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(imported.error().detail, c.message) << c.name;
    }
    EXPECT_EQ(a_.count("SELECT COUNT(*) FROM buckets") + events(a_), 0) << c.name;
  }
}

TEST_F(DataExportTest, PathsAreCheckedAndAFailedExportKeepsTheOldFile) {
  for (const char* refused : {"relative.json", "/tmp/x.txt", "/tmp/json"}) {
    EXPECT_FALSE(export_data(a_.db(), refused)) << refused;
    EXPECT_FALSE(import_data(a_.db(), refused)) << refused;
  }
  EXPECT_TRUE(export_data(a_.db(), path("UPPER.JSON")));
  EXPECT_FALSE(import_data(a_.db(), path("absent.json")));

  // Readable events around the unreadable one, and a bucket after it.
  a_.sql(
      "INSERT INTO buckets (id, type, created) VALUES ('b', 't', '1'), ('c', 't', '1');"
      "INSERT INTO events (id, bucket_id, starttime, endtime, data) VALUES"
      " (6, 'b', 1718010000, 1718010060, '{\"app\": \"a\"}'),"
      " (7, 'b', 1718010060, 1718010120, '{oops'),"
      " (8, 'b', 1718010120, 1718010180, '{}'), (9, 'c', 1, 2, '{}');");
  // One unreadable record costs only itself: the others are exported, and it is named.
  const auto written = must(export_data(a_.db(), path("rest.json")));
  EXPECT_EQ(written.left_out, 1);
  EXPECT_EQ(written.named_left_out, (std::vector<LeftOutEvent>{{7, 1718010060}}));
  const auto exported = nlohmann::json::parse(read_text(path("rest.json")));
  std::vector<int64_t> ids;
  for (const auto& bucket : exported["buckets"]) {
    for (const auto& event : bucket["events"]) ids.push_back(event["id"]);
  }
  EXPECT_EQ(ids, (std::vector<int64_t>{6, 8, 9}));

  // A failed export leaves what it would have replaced as it was, and no temporary beside it.
  fs::create_directory(path("taken.json"));
  write_text(path("taken.json") + "/inside", "previous");
  EXPECT_FALSE(export_data(a_.db(), path("taken.json")));
  EXPECT_EQ(read_text(path("taken.json") + "/inside"), "previous");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 3);
}

// An export killed half-way leaves its temporary beside the target; the next export removes
// such leftovers, and nothing that might belong to someone else or to a running export.
TEST_F(DataExportTest, AnExportRemovesTheTemporariesOfDeadExportsOnly) {
  const std::string start = "{\n  \"buckets\": {\n    \"b\": {";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  struct Case {
    std::string name;
    std::string content;
    bool aged;
    bool locked;  // held by a running export
    bool removed;
  };
  const Case cases[] = {
      {"data.json.kmexport-a1B2c3", start, true, false, true},
      {"other.JSON.kmexport-zzzzzz", "", true, false, true},
      {"data.json.kmexport-x1y2z3", start, true, true, false},
      {"data.json.kmexport-q1w2e3", start, false, false, false},
      {"data.json.kmexport-notes1", "my own notes", true, false, false},
      {"data.json.kmexport-toolong", start, true, false, false},
      {"data.txt.kmexport-a1b2c3", start, true, false, false},
      {"data.json.backup", start, true, false, false},
  };
  std::vector<int> locks;
  for (const auto& c : cases) {
    write_text(path(c.name), c.content);
    if (c.aged) fs::last_write_time(path(c.name), old);
    if (c.locked) {
      const int fd = ::open(path(c.name).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      locks.push_back(fd);
    }
  }
  fs::create_directory_symlink(dir_.path() / "elsewhere", path("link.json.kmexport-l1n2k3"));
  fs::create_directories(dir_.path() / "elsewhere");

  must(export_data(a_.db(), path("data.json")));
  for (const auto& c : cases) EXPECT_EQ(fs::exists(path(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(path("link.json.kmexport-l1n2k3")));
  EXPECT_EQ(read_text(path("data.json")), "{\n  \"buckets\": {}\n}");
  for (int fd : locks) ::close(fd);
}

}  // namespace
}  // namespace km::sync
