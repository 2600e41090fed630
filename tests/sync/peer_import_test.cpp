#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/sync_devices.h"
#include "sync/folder.h"
#include "sync/peer_import.h"
#include "util/time.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using testing::Device;
using testing::kDayEnd;
using testing::kDayStart;

SyncEvent event_at(int64_t start, double duration, nlohmann::json data = nullptr) {
  return {util::rfc3339_from_secs(start), duration, std::move(data)};
}

SyncDoc doc_of(const std::string& device, std::map<std::string, SyncBucket> buckets) {
  return {"kestrowmark-sync/1",
          device,
          "2025-03-09",
          "2025-03-09T12:00:00Z",
          std::nullopt,
          kDayStart,
          kDayEnd,
          std::move(buckets),
          {}};
}

class PeerImportTest : public ::testing::Test {
 protected:
  km::testing::ScopedTimeZone utc_{"UTC"};
  Device self_{"PC-A"};
  km::testing::ScopedEnv env_ = self_.as_self();

  Result<void> apply(const SyncDoc& doc) {
    auto guard = self_.db().lock();
    return apply_sync_doc(guard.conn(), doc, "04:00");
  }
  int64_t events_of(const std::string& bucket) {
    return self_.count("SELECT COUNT(*) FROM events WHERE bucket_id = '" + bucket + "'");
  }
};

TEST_F(PeerImportTest, WritesOnlyBucketsOfTheDocumentsDevice) {
  struct Case {
    std::string id;
    std::string type;
    bool imported;
  };
  const Case cases[] = {
      {"kestrowmark-window_C", "currentwindow", true},
      {"kestrowmark-afk_C", "afkstatus", true},
      {"kestrowmark-web_C", "web.tabs", true},
      {"kestrowmark-window_D", "currentwindow", false},
      {"kestrowmark-window_", "currentwindow", false},
      {"kestrowmark-window_C", "afkstatus", false},
      {"kestrowmark-note_C", "note", false},
      {"kestrowmark-window_PC-A", "currentwindow", false},
  };
  for (const auto& c : cases) {
    km::testing::LogCapture logs;
    ASSERT_TRUE(apply(doc_of("C", {{c.id, {c.id, c.type, "1", {event_at(kDayStart, 60)}}}})));
    EXPECT_EQ(events_of(c.id), c.imported ? 1 : 0) << c.id << " " << c.type;
    EXPECT_EQ(logs.contains("skip untrusted bucket id=" + c.id), !c.imported);
    self_.sql("DELETE FROM events");
  }
}

TEST_F(PeerImportTest, TheRangeOfADocumentAndItsEvents) {
  struct Case {
    std::optional<int64_t> from, to;
    int64_t expected_from, expected_to;
  };
  const Case cases[] = {
      {kDayStart - 3600, kDayEnd - 3600, kDayStart - 3600, kDayEnd - 3600},
      {kDayStart, kDayStart + 93600, kDayStart, kDayStart + 93600},
      {kDayStart, kDayStart + 93601, kDayStart, kDayEnd},
      {kDayStart - 172800, kDayEnd - 172800, kDayStart - 172800, kDayEnd - 172800},
      {kDayStart, kDayEnd + 172801 - 86400 + 3600, kDayStart, kDayEnd},
      {kDayStart - 172801, kDayEnd - 172801, kDayStart, kDayEnd},
      {kDayStart, std::nullopt, kDayStart, kDayEnd},
      {kDayStart, kDayStart, kDayStart, kDayEnd},
      {INT64_MIN, INT64_MAX, kDayStart, kDayEnd},
  };
  for (const auto& c : cases) {
    SyncDoc doc = doc_of("C", {});
    doc.range_from = c.from;
    doc.range_to = c.to;
    EXPECT_EQ(import_range(doc, kDayStart, kDayEnd),
              std::make_pair(c.expected_from, c.expected_to));
  }
  struct Length {
    double duration;
    int64_t seconds;
  };
  for (auto [duration, seconds] : {Length{59.5, 60}, Length{59.4, 59}, Length{-3, 0},
                                   Length{0.4, 0}, Length{1e300, INT64_MAX}}) {
    EXPECT_EQ(duration_secs(duration), seconds) << duration;
  }

  const std::string window = "kestrowmark-window_C";
  self_.add_buckets("C");
  self_.add_event(window, kDayStart - 10, kDayStart + 10, "{}");  // begins before: stays
  self_.add_event(window, kDayStart + 5, kDayStart + 6, "{}");    // replaced
  km::testing::LogCapture logs;
  ASSERT_TRUE(apply(doc_of("C", {{window,
                                  {window,
                                   "currentwindow",
                                   "1",
                                   {event_at(kDayStart, 59.5, {{"title", "t"}, {"app", "a"}}),
                                    event_at(kDayEnd, 5), event_at(kDayEnd - 10, 100)}}}})));
  EXPECT_EQ(events_of(window), 3);
  EXPECT_EQ(
      self_.count("SELECT endtime FROM events WHERE starttime = " + std::to_string(kDayStart)),
      kDayStart + 60);
  EXPECT_EQ(
      self_.count("SELECT endtime FROM events WHERE starttime = " + std::to_string(kDayEnd - 10)),
      kDayEnd);
  auto guard = self_.db().lock();
  EXPECT_EQ(km::testing::query_text(guard.conn(), "SELECT data FROM events WHERE starttime = " +
                                                      std::to_string(kDayStart)),
            R"({"app":"a","title":"t"})");
  EXPECT_TRUE(logs.contains("skip out-of-range event bucket=kestrowmark-window_C"));
}

TEST_F(PeerImportTest, AFailingDocumentLeavesNoTraceAndReapplyingChangesNothing) {
  self_.add_buckets("C");
  self_.add_event("kestrowmark-afk_C", kDayStart + 1, kDayStart + 2, "{}");
  const std::string afk = "kestrowmark-afk_C", window = "kestrowmark-window_C";
  SyncDoc bad = doc_of(
      "C",
      {{afk, {afk, "afkstatus", "1", {}}},
       {window,
        {window, "currentwindow", "1", {event_at(kDayStart, 1), {"not a time", 1, nullptr}}}}});
  EXPECT_FALSE(apply(bad));
  EXPECT_EQ(events_of(afk), 1);
  EXPECT_EQ(events_of(window), 0);

  bad.buckets.at(window).events.pop_back();
  ASSERT_TRUE(apply(bad));
  ASSERT_TRUE(apply(bad));
  EXPECT_EQ(events_of(afk), 0);
  EXPECT_EQ(events_of(window), 1);
}

TEST_F(PeerImportTest, ListingKeysThatAreImportedOrSkipped) {
  const std::string window = "kestrowmark-window_B";
  auto text_for = [&](const std::string& device, const std::string& date) {
    SyncDoc doc = doc_of(device, {});
    doc.date = date;
    std::string id = "kestrowmark-window_" + device;
    doc.buckets[id] = {id, "currentwindow", "1", {event_at(kDayStart, 60)}};
    return must(serialize_sync_doc(doc));
  };
  const FolderListing listing = {
      {"2025-03-09.json", text_for("B", "2025-03-09")},
      {"B/rules.json", text_for("B", "2025-03-09")},
      {"PC-A/2025-03-09.json", text_for("B", "2025-03-09")},
      // A device writes only into its own folder, under the document's date.
      {"C/2025-03-09.json", text_for("B", "2025-03-09")},
      {"B/2025-03-10.json", text_for("B", "2025-03-09")},
      {"B/2025-03-08.json", "{ not json"},
  };
  km::testing::LogCapture logs;
  {
    auto guard = self_.db().lock();
    import_peer_docs(guard.conn(), listing, self_.name(), "04:00");
  }
  EXPECT_EQ(events_of(window), 0);
  EXPECT_TRUE(logs.contains("skip misplaced document C/2025-03-09.json"));
  EXPECT_TRUE(logs.contains("skip misplaced document B/2025-03-10.json"));
  EXPECT_TRUE(logs.contains("sync import: parse failed B/2025-03-08.json"));

  {
    auto guard = self_.db().lock();
    import_peer_docs(guard.conn(), {{"B/2025-03-09.json", text_for("B", "2025-03-09")}},
                     self_.name(), "04:00");
  }
  EXPECT_EQ(events_of(window), 1);
}

TEST(SyncFolder, ReadsOnlyTheSyncFilesOfRealDeviceFolders) {
  km::testing::TempDir dir;
  const fs::path root = dir.path();
  testing::write_text(root / ".kestrowmark-sync", "kestrowmark-sync\n");
  testing::write_text(root / "B/2025-03-09.json", "day");
  testing::write_text(root / "B/rules.json", "rules");
  testing::write_text(root / "B/2025-03-09.json.tmp", "x");
  testing::write_text(root / "B/.syncthing.2025-03-10.json.tmp", "x");
  testing::write_text(root / "B/.km-4242-0a1b2c3d4e5f-7.tmp", "{}");
  testing::write_text(root / "B/2025-03-09.sync-conflict-20250309-120000-ABCDEFG.json", "x");
  testing::write_text(root / "B/2025-3-9.json", "x");
  testing::write_text(root / "B/deeper/2025-03-09.json", "x");
  testing::write_text(root / "B/2025-03-08.json", "\xff\xfe");
  testing::write_text(root / ".stfolder/2025-03-09.json", "x");
  fs::create_directories(root / "elsewhere");
  testing::write_text(root / "elsewhere/2025-03-09.json", "x");
  fs::create_directory_symlink(root / "elsewhere", root / "L");
  {
    std::ofstream big(root / "B/2025-03-07.json", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(kMaxSyncFileBytes));
    big.put('x');
  }
  km::testing::LogCapture logs;
  auto listing = read_sync_folder(root.string());
  std::map<std::string, std::string> got(listing.begin(), listing.end());
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"B/2025-03-09.json", "day"},
                                                     {"B/rules.json", "rules"},
                                                     {"elsewhere/2025-03-09.json", "x"}}));
  EXPECT_TRUE(logs.contains("sync: read failed, skipping B/2025-03-08.json"));
  EXPECT_TRUE(logs.contains("sync: read failed, skipping B/2025-03-07.json"));
  EXPECT_TRUE(logs.contains("refusing device folder L"));
  EXPECT_TRUE(read_sync_folder((root / "missing").string()).empty());
}

TEST(SyncFolder, WritesThroughAFreshTemporaryAndRefusesLinks) {
  km::testing::TempDir dir;
  const fs::path root = dir.path();
  // Another writer's temporary (here a link, as an earlier version's shared name could be) is
  // neither followed nor taken away.
  testing::write_text(root / "victim", "keep");
  fs::create_directories(root / "A");
  fs::create_symlink(root / "victim", root / "A/2025-03-09.json.tmp");
  ASSERT_TRUE(write_sync_file(root.string(), "A/2025-03-09.json", "doc"));
  EXPECT_EQ(testing::read_text(root / "A/2025-03-09.json"), "doc");
  EXPECT_EQ(testing::read_text(root / "victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(root / "A/2025-03-09.json.tmp"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root / "A")) ++entries;
  EXPECT_EQ(entries, 2u);  // the document and the other writer's temporary

  fs::create_directory_symlink(root / "elsewhere", root / "L");
  fs::create_directories(root / "elsewhere");
  EXPECT_FALSE(write_sync_file(root.string(), "L/2025-03-09.json", "doc"));
  EXPECT_FALSE(fs::exists(root / "elsewhere/2025-03-09.json"));
  testing::write_text(root / "file", "x");
  EXPECT_FALSE(write_sync_file((root / "file").string(), "A/2025-03-09.json", "doc"));
}

void set_mtime(const fs::path& path, int64_t secs) {
  const timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(SyncFolder, RemovesOnlyTheAbandonedTemporariesOfThisDevicesOwnFolder) {
  km::testing::TempDir dir;
  const fs::path root = dir.path();
  constexpr int64_t kNow = kDayStart + 8 * 3600;
  constexpr int64_t kHour = kAbandonedTemporarySecs;
  struct Case {
    const char* path;
    int64_t age_secs;
    bool removed;
  };
  const Case cases[] = {
      {"A/.km-4242-0a1b2c3d4e5f-7.tmp", kHour, true},
      {"A/.km-17-beef-0.tmp", 30 * 86400, true},
      {"A/.km-4242-0a1b2c3d4e5f-8.tmp", kHour - 1, false},  // may be mid-write
      {"A/.km-4242-0a1b2c3d4e5f-9.tmp", -kHour, false},     // modified after now
      {"A/2025-03-09.json.tmp", 30 * 86400, false},
      {"A/.km-4242-0A1B-7.tmp", 30 * 86400, false},
      {"A/.km-4242-0a1b-7.tmp.json", 30 * 86400, false},
      {"A/2025-03-09.json", 30 * 86400, false},
      {"B/.km-4242-0a1b2c3d4e5f-7.tmp", 30 * 86400, false},  // a peer's folder
      {".km-4242-0a1b2c3d4e5f-7.tmp", 30 * 86400, false},    // the top of the sync folder
      {"elsewhere/.km-4242-0a1b2c3d4e5f-7.tmp", 30 * 86400, false},
  };
  for (const Case& c : cases) {
    testing::write_text(root / c.path, "x");
    set_mtime(root / c.path, kNow - c.age_secs);
  }
  // Links named like temporaries are not followed and not removed, nor a folder of that name.
  fs::create_symlink(root / "elsewhere/.km-4242-0a1b2c3d4e5f-7.tmp",
                     root / "A/.km-5-0a1b2c3d4e5f-1.tmp");
  set_mtime(root / "A/.km-5-0a1b2c3d4e5f-1.tmp", kNow - 30 * 86400);
  fs::create_directory(root / "A/.km-6-0a1b2c3d4e5f-1.tmp");
  set_mtime(root / "A/.km-6-0a1b2c3d4e5f-1.tmp", kNow - 30 * 86400);
  // Nor is a folder reached through a link taken for this device's own.
  fs::create_directory_symlink(root / "elsewhere", root / "L");

  km::testing::LogCapture logs;
  remove_abandoned_temporaries(root.string(), "A", kNow);
  remove_abandoned_temporaries(root.string(), "L", kNow);
  remove_abandoned_temporaries((root / "missing").string(), "A", kNow);
  for (const Case& c : cases) EXPECT_EQ(!fs::exists(root / c.path), c.removed) << c.path;
  EXPECT_TRUE(fs::is_symlink(root / "A/.km-5-0a1b2c3d4e5f-1.tmp"));
  EXPECT_TRUE(fs::is_directory(root / "A/.km-6-0a1b2c3d4e5f-1.tmp"));
  EXPECT_TRUE(logs.contains("sync: removed abandoned temporary file A/.km-17-beef-0.tmp"));
  EXPECT_EQ(logs.count("sync: removed abandoned temporary file"), 2);
}

}  // namespace
}  // namespace km::sync
