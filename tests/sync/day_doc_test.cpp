#include <gtest/gtest.h>

#include "support/db_fixture.h"
#include "support/sync_devices.h"
#include "sync/day_doc.h"

namespace km::sync {
namespace {

using km::testing::must;
using testing::Device;
using testing::kDayEnd;
using testing::kDayStart;
using testing::kNoon;

constexpr const char* kGolden = R"({
  "schema": "kestrowmark-sync/1",
  "device": "PC-A",
  "date": "2025-03-09",
  "exported_at": "2025-03-09T12:00:00Z",
  "label": "Desk",
  "range_from": 1741492800,
  "range_to": 1741579200,
  "buckets": {
    "kestrowmark-afk_PC-A": {
      "id": "kestrowmark-afk_PC-A",
      "type": "afkstatus",
      "created": "1700000000",
      "events": []
    },
    "kestrowmark-web_PC-A": {
      "id": "kestrowmark-web_PC-A",
      "type": "web.tabs",
      "created": "1700000000",
      "events": [
        {
          "timestamp": "2025-03-10T03:00:00Z",
          "duration": 3600.0,
          "data": null
        }
      ]
    },
    "kestrowmark-window_PC-A": {
      "id": "kestrowmark-window_PC-A",
      "type": "currentwindow",
      "created": "1700000000",
      "events": [
        {
          "timestamp": "2025-03-09T04:00:00Z",
          "duration": 600.0,
          "data": {
            "app": "エディタ",
            "title": "notes"
          }
        }
      ]
    }
  }
})";

class DayDocTest : public ::testing::Test {
 protected:
  km::testing::ScopedTimeZone utc_{"UTC"};
  Device device_{"PC-A"};
};

TEST_F(DayDocTest, WritesOwnBucketsClippedToTheDayInTheGoldenLayout) {
  auto self = device_.as_self();
  device_.add_buckets();
  device_.add_buckets("PC-B");
  device_.set("device_label", "\u3000 Desk ");
  // Crosses the start of the day, runs past the end, and one of another device.
  device_.add_event("kestrowmark-window_PC-A", kDayStart - 600, kDayStart + 600,
                    R"({"title":"notes","app":"エディタ"})");
  device_.add_event("kestrowmark-web_PC-A", kDayEnd - 3600, kDayEnd + 3600, "not json");
  device_.add_event("kestrowmark-window_PC-B", kDayStart, kDayStart + 60, "{}");
  auto guard = device_.db().lock();
  auto file =
      must(build_day_doc(guard.conn(), "PC-A", "2025-03-09", "04:00", "2025-03-09T12:00:00Z"));
  EXPECT_EQ(file.first, "PC-A/2025-03-09.json");
  EXPECT_EQ(file.second, kGolden);
  // What the writer writes, the reader reads back.
  auto doc = must(parse_sync_doc(file.second));
  EXPECT_EQ(doc.device, "PC-A");
  EXPECT_EQ(doc.range_to, kDayEnd);
  EXPECT_EQ(doc.buckets.at("kestrowmark-window_PC-A").events[0].data["app"], "エディタ");
  EXPECT_EQ(must(serialize_sync_doc(doc)), file.second);
}

TEST_F(DayDocTest, ADayWithoutBucketsAndLabelsThatTrimToNothing) {
  auto self = device_.as_self();
  device_.set("device_label", "   ");
  auto guard = device_.db().lock();
  auto file = must(build_day_doc(guard.conn(), "PC-A", "2025-03-09", "04:00", "x"));
  EXPECT_NE(file.second.find(R"("label": null)"), std::string::npos);
  EXPECT_NE(file.second.find(R"("buckets": {})"), std::string::npos);
  EXPECT_FALSE(build_day_doc(guard.conn(), "PC-A", "2025-3-9x", "04:00", "x"));
  EXPECT_FALSE(build_day_doc(guard.conn(), "PC-A", "2025-03-09", "", "x"));
}

TEST_F(DayDocTest, ExportDocsWriteYesterdayTodayThenOtherDirtyDaysOnce) {
  auto self = device_.as_self();
  auto guard = device_.db().lock();
  auto files = must(build_export_docs(guard.conn(), "04:00", "2025-03-09", "2025-03-08", "x",
                                      {"2025-03-01", "2025-03-09", "2025-03-08"}));
  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.first);
  EXPECT_EQ(paths, (std::vector<std::string>{"PC-A/2025-03-08.json", "PC-A/2025-03-09.json",
                                             "PC-A/2025-03-01.json"}));
}

TEST(ParseSyncDoc, AcceptsWhatPeersMayWriteAndRefusesTheRest) {
  const std::string bucket =
      R"({"id":"b","type":"afkstatus","created":"1","events":[{"timestamp":"t","duration":5,"data":null}]})";
  auto doc = [&](const std::string& extra) {
    return R"({"schema":"s","device":"D","date":"2025-03-09","exported_at":"e")" + extra +
           R"(,"buckets":{"b":)" + bucket + "}}";
  };
  struct Case {
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {doc(""), true},
      {doc(R"(,"label":null,"range_from":null,"other":[1,{"x":2}])"), true},
      {doc(R"(,"range_from":1741492800,"range_to":1741579200)"), true},
      {doc(R"(,"deletions":[{"buckets":["b"],"from":null,"to":5,"at":"2025-03-09T12:00:00Z"}])"),
       true},
      {doc(R"(,"deletions":null)"), true},
      {doc(R"(,"deletions":[{"buckets":["b"],"to":"5","at":"2025-03-09T12:00:00Z"}])"), false},
      {doc(R"(,"range_from":1.5)"), false},
      {doc(R"(,"range_from":1e3)"), false},
      {doc(R"(,"label":7)"), false},
      {doc(R"(,"device":"again")"), false},
      {doc("") + " \r\n\t", true},
      {doc("") + " {}", false},
      {R"({"schema":"s","date":"d","exported_at":"e","buckets":{}})", false},
      {R"(["s","D","d","e",null,null,null,{}])", true},
      {R"(["s","D","d","e",null,null,{}])", false},
      {R"({"schema":"s","device":"D","date":"d","exported_at":"e","buckets":{"b":["b","t","c",[["x",1.5,{}]]]}})",
       true},
      {R"({"schema":"s","device":"D","date":"d","exported_at":"e","buckets":{"b":{"id":"b","type":"t","created":"c","events":[{"timestamp":"x","duration":null,"data":1}]}}})",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sync_doc(c.text).has_value(), c.accepted) << c.text;
}

}  // namespace
}  // namespace km::sync
