#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include "commands/analytics_commands.h"
#include "storage/dirty_days.h"
#include "storage/range_purge.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/special_files.h"
#include "support/sync_devices.h"
#include "sync/folder.h"
#include "sync/pass.h"
#include "sync/refusal.h"
#include "sync/sync_settings.h"
#include "sync/take_back.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using testing::Device;
using testing::kDayEnd;
using testing::kDayStart;
using testing::kNoon;

constexpr int64_t kOldDay = kDayStart - 8 * 86400;  // 2025-03-01T04:00:00Z

class SyncPassTest : public ::testing::Test {
 protected:
  km::testing::ScopedTimeZone utc_{"UTC"};
  km::testing::TempDir shared_;
  km::testing::TempDir purge_dir_;
  Device a_{"PC-A"};
  Device b_{"PC-B"};

  void SetUp() override {
    for (Device* d : {&a_, &b_}) {
      d->add_buckets();
      testing::enable_sync(*d, shared_.path());
    }
  }
  int64_t active_seconds(Device& d, std::optional<std::string> scope) {
    auto self = d.as_self();
    util::ManualClock clock;
    clock.set_secs(kNoon);
    return must(commands::get_analytics(d.db(), "day", "2025-03-09", scope, clock)).total_active;
  }
  int64_t events_on(Device& d, const std::string& bucket, int64_t from, int64_t to) {
    return d.count("SELECT COUNT(*) FROM events WHERE bucket_id = '" + bucket +
                   "' AND starttime >= " + std::to_string(from) + " AND starttime < " +
                   std::to_string(to));
  }
};

TEST_F(SyncPassTest, TwoDevicesSeeEachOthersDaysAndPurgesTravel) {
  const std::string window = R"({"app":"editor","title":"notes"})";
  a_.add_event("kestrowmark-window_PC-A", kNoon - 3600, kNoon - 1800, window);
  a_.add_event("kestrowmark-window_PC-A", kOldDay + 100, kOldDay + 200, window);
  b_.add_event("kestrowmark-window_PC-B", kNoon - 7200, kNoon - 6600, window);
  a_.add_event("kestrowmark-afk_PC-A", kNoon - 3600, kNoon - 1800, R"({"status":"not-afk"})");
  b_.add_event("kestrowmark-afk_PC-B", kNoon - 7200, kNoon - 6600, R"({"status":"not-afk"})");
  {
    auto guard = a_.db().lock();
    must(storage::mark_dirty_days(guard.conn(), {"2025-03-01"}));
  }

  EXPECT_EQ(must(a_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_EQ(must(b_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_EQ(must(a_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_TRUE(fs::exists(shared_.path() / "PC-A/2025-03-08.json"));
  EXPECT_TRUE(fs::exists(shared_.path() / "PC-B/2025-03-09.json"));
  EXPECT_EQ(a_.get("sync_dirty_days"), "[]");
  EXPECT_EQ(a_.get("sync_last_run_at"), "2025-03-09T12:00:00Z");

  EXPECT_EQ(active_seconds(a_, "all"), 1800 + 600);
  EXPECT_EQ(active_seconds(a_, "this_device"), 1800);
  EXPECT_EQ(active_seconds(b_, "all"), 1800 + 600);
  EXPECT_EQ(active_seconds(b_, "this_device"), 600);
  EXPECT_EQ(events_on(b_, "kestrowmark-window_PC-A", kOldDay, kOldDay + 86400), 1);

  // A purge of the old day on A is published again and removes the day's events on B.
  {
    auto self = a_.as_self();
    auto guard = a_.db().lock();
    must(storage::delete_range(guard.conn(), purge_dir_.path(), kOldDay, kOldDay + 86400, false));
  }
  EXPECT_EQ(a_.get("sync_dirty_days"), R"(["2025-03-01"])");
  EXPECT_EQ(must(a_.pass(kNoon + 60)), SyncOutcome::Ran);
  EXPECT_EQ(must(b_.pass(kNoon + 60)), SyncOutcome::Ran);
  EXPECT_EQ(events_on(b_, "kestrowmark-window_PC-A", kOldDay, kOldDay + 86400), 0);
  EXPECT_EQ(events_on(b_, "kestrowmark-window_PC-A", kDayStart, kNoon), 1);
}

// The host name changes while the program runs: this device's records stay its own for the
// views, the deletes and the sync pass, which does not take its own folder for a peer's and
// apply its last document over the records made since.
TEST_F(SyncPassTest, AHostNameChangeNeitherSplitsNorDeletesThisDevicesRecords) {
  const std::string window = "kestrowmark-window_PC-A";
  const std::string afk = "kestrowmark-afk_PC-A";
  const std::string present = R"({"status":"not-afk"})";
  a_.add_event(window, kNoon - 7200, kNoon - 3600, R"({"app":"editor"})");
  a_.add_event(afk, kNoon - 7200, kNoon - 3600, present);
  ASSERT_EQ(must(a_.pass(kNoon)), SyncOutcome::Ran);
  a_.add_event(window, kNoon - 600, kNoon, R"({"app":"mail"})");
  a_.add_event(afk, kNoon - 600, kNoon, present);

  km::testing::ScopedEnv renamed("COMPUTERNAME", "PC-A-new");
  util::ManualClock clock;
  clock.set_secs(kNoon + 60);
  for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(must(run_sync(a_.db(), clock)), SyncOutcome::Ran);
  EXPECT_EQ(events_on(a_, window, kDayStart, kDayEnd), 2);
  EXPECT_EQ(fs::exists(shared_.path() / "PC-A-new"), false);
  EXPECT_EQ(must(get_foreign_device_count(a_.db())), 0);
  EXPECT_EQ(must(commands::get_analytics(a_.db(), "day", "2025-03-09", "this_device", clock))
                .total_active,
            3600 + 600);
  auto guard = a_.db().lock();
  EXPECT_EQ(must(storage::delete_range(guard.conn(), purge_dir_.path(), kDayStart, kDayEnd, false)),
            4);
}

// Two computers of the same name (a distribution's default host name) share the sync folder:
// the first to sync claims the device folder (also one an earlier version left unclaimed), the
// other does not write its documents over the first's and says why.
TEST_F(SyncPassTest, ASecondComputerOfTheSameNameDoesNotWriteOverTheFirstsDocuments) {
  const std::string window = "kestrowmark-window_PC-A";
  const fs::path today = shared_.path() / "PC-A/2025-03-09.json";
  Device twin("PC-A");
  twin.add_buckets();
  testing::enable_sync(twin, shared_.path());
  a_.add_event(window, kNoon - 3600, kNoon - 1800, R"({"app":"editor"})");
  twin.add_event(window, kNoon - 600, kNoon, R"({"app":"mail"})");
  ASSERT_EQ(must(a_.pass(kNoon)), SyncOutcome::Ran);
  const std::string published = testing::read_text(today);

  auto refused = twin.pass(kNoon + 60);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().detail.find("another computer of the same name"), std::string::npos)
      << refused.error().detail;
  EXPECT_EQ(testing::read_text(today), published);
  a_.add_event(window, kNoon, kNoon + 60, R"({"app":"editor"})");
  EXPECT_EQ(must(a_.pass(kNoon + 120)), SyncOutcome::Ran);
  EXPECT_EQ(must(b_.pass(kNoon + 180)), SyncOutcome::Ran);
  EXPECT_EQ(events_on(b_, window, kDayStart, kDayEnd), 2);
  {
    // The first one wrote again since: a name of its own is recommended, the choice is the
    // user's.
    auto self = twin.as_self();
    util::ManualClock clock;
    clock.set_secs(kNoon + 150);
    auto offer = must(get_sync_take_back_offer(twin.db(), clock));
    EXPECT_EQ(offer["offer"], "choose");
    EXPECT_EQ(offer["recommend"], "newName");
    EXPECT_EQ(offer["name"], "PC-A-2");
    EXPECT_EQ(offer["lastWrote"], "2025-03-09T12:02:00Z");
  }

  // Removing the claim does not hand the folder over: its documents are still later than
  // anything the other one published.
  const std::string republished = testing::read_text(today);
  fs::remove(shared_.path() / "PC-A/.kestrowmark-device");
  EXPECT_FALSE(twin.pass(kNoon + 240));
  EXPECT_EQ(testing::read_text(today), republished);
}

TEST_F(SyncPassTest, FifosNamedLikeDocumentsAreSkippedWithoutWaiting) {
  b_.add_event("kestrowmark-window_PC-B", kNoon - 7200, kNoon - 6600, R"({"app":"editor"})");
  EXPECT_EQ(must(b_.pass(kNoon)), SyncOutcome::Ran);
  const fs::path fifo = shared_.path() / "PC-B/2025-03-01.json";
  km::testing::make_fifo(fifo);
  fs::create_symlink(fifo, shared_.path() / "PC-B/2025-03-02.json");
  km::testing::make_fifo(shared_.path() / "PC-B/rules.json");
  km::testing::LogCapture logs;
  // A pass that waited on a FIFO would never end; the bound only turns a hang into a failure.
  auto pass = std::async(std::launch::async, [&] { return a_.pass(kNoon); });
  if (pass.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    // A writer that comes and goes releases each waiting open in turn.
    while (pass.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      for (const char* name : {"2025-03-01.json", "rules.json"}) {
        const int fd = ::open((shared_.path() / "PC-B" / name).c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
    FAIL() << "the pass waited on a FIFO";
  }
  EXPECT_EQ(must(pass.get()), SyncOutcome::Ran);
  EXPECT_TRUE(logs.contains("sync: read failed, skipping PC-B/2025-03-01.json"));
  EXPECT_TRUE(logs.contains("sync: read failed, skipping PC-B/2025-03-02.json"));
  EXPECT_TRUE(logs.contains("sync: read failed, skipping PC-B/rules.json"));
  EXPECT_EQ(events_on(a_, "kestrowmark-window_PC-B", kDayStart, kNoon), 1);
}

TEST_F(SyncPassTest, EachPeerDocumentIsAppliedBeforeTheNextIsRead) {
  const std::string window = R"({"app":"editor"})";
  b_.add_event("kestrowmark-window_PC-B", kNoon - 7200, kNoon - 6600, window);
  b_.add_event("kestrowmark-window_PC-B", kDayStart - 7200, kDayStart - 6600, window);
  b_.add_event("kestrowmark-window_PC-B", kOldDay + 100, kOldDay + 200, window);
  b_.set("sync_dirty_days", R"(["2025-03-01"])");
  EXPECT_EQ(must(b_.pass(kNoon)), SyncOutcome::Ran);

  // What A holds of B's days each time it reads one of B's documents.
  std::vector<int64_t> applied_before_read;
  set_sync_read_observer([&](std::string_view key) {
    if (key.starts_with("PC-B/20")) {
      applied_before_read.push_back(
          a_.count("SELECT COUNT(*) FROM events WHERE bucket_id = 'kestrowmark-window_PC-B'"));
    }
  });
  auto pass = a_.pass(kNoon);
  set_sync_read_observer({});
  EXPECT_EQ(must(pass), SyncOutcome::Ran);
  EXPECT_EQ(applied_before_read, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(a_.count("SELECT COUNT(*) FROM events WHERE bucket_id = 'kestrowmark-window_PC-B'"), 3);
}

// The pass skips peer documents it has applied while they stay unchanged; after this device's
// data was removed they must be applied again.
TEST_F(SyncPassTest, PeerDaysComeBackAfterThisDevicesDataIsDeleted) {
  b_.add_event("kestrowmark-window_PC-B", kNoon - 7200, kNoon - 6600, R"({"app":"editor"})");
  a_.add_event("kestrowmark-window_PC-A", kNoon - 3600, kNoon - 3000, R"({"app":"editor"})");
  EXPECT_EQ(must(b_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_EQ(must(a_.pass(kNoon)), SyncOutcome::Ran);
  const auto peer_events = [&] {
    return events_on(a_, "kestrowmark-window_PC-B", kDayStart, kDayEnd);
  };
  ASSERT_EQ(peer_events(), 1);
  {
    auto self = a_.as_self();
    auto guard = a_.db().lock();
    must(storage::delete_range(guard.conn(), purge_dir_.path(), std::nullopt, std::nullopt, true));
  }
  ASSERT_EQ(peer_events(), 0);
  EXPECT_EQ(must(a_.pass(kNoon + 60)), SyncOutcome::Ran);
  EXPECT_EQ(peer_events(), 1);
  EXPECT_EQ(must(a_.pass(kNoon + 120)), SyncOutcome::Ran);
  EXPECT_EQ(peer_events(), 1);
}

TEST_F(SyncPassTest, OutcomesBeforeAnyFileWork) {
  struct Case {
    std::optional<std::string> enabled;
    std::optional<std::string> folder;
    std::optional<SyncOutcome> outcome;  // none: the pass fails
  };
  const std::string missing = (shared_.path() / "missing").string();
  const Case cases[] = {
      {std::nullopt, shared_.path().string(), SyncOutcome::Disabled},
      {"1", shared_.path().string(), SyncOutcome::Disabled},
      {"TRUE", shared_.path().string(), SyncOutcome::Disabled},
      {"true", "", SyncOutcome::NoFolder},
      {"true", missing, SyncOutcome::FolderMissing},
      {"true", "relative/folder", std::nullopt},
      {"true", "   ", std::nullopt},
  };
  for (const auto& c : cases) {
    a_.sql("DELETE FROM settings WHERE key IN ('sync_enabled', 'sync_folder')");
    if (c.enabled) a_.set("sync_enabled", *c.enabled);
    if (c.folder) a_.set("sync_folder", *c.folder);
    km::testing::LogCapture logs;
    auto outcome = a_.pass(kNoon);
    EXPECT_EQ(outcome ? std::optional(*outcome) : std::nullopt, c.outcome) << c.folder.value_or("");
    if (c.outcome == SyncOutcome::FolderMissing) {
      EXPECT_TRUE(logs.contains("sync: folder not found, skipping: " + missing));
    }
  }
  // Only the marker that setting the folder up wrote.
  EXPECT_EQ(std::distance(fs::directory_iterator(shared_.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(a_.get("sync_last_run_at"));
  EXPECT_EQ(sync_run_result(SyncOutcome::Ran).dump(), R"({"ran":true,"reason":null})");
  EXPECT_EQ(sync_run_result(SyncOutcome::NoFolder).dump(), R"({"ran":false,"reason":"noFolder"})");
}

TEST_F(SyncPassTest, AFailedWriteKeepsDirtyDaysAndTheRulesHash) {
  a_.set("sync_dirty_days", R"(["2025-03-01","bogus"])");
  a_.set("local_rules_hash", "00000000");  // the rules changed since the last pass
  fs::create_directories(shared_.path() / "PC-A/2025-03-09.json");  // today cannot be replaced
  auto failed = a_.pass(kNoon);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::Other);
  // The message names the file it could not write.
  EXPECT_NE(failed.error().detail.find("PC-A/2025-03-09.json: "), std::string::npos)
      << failed.error().detail;
  EXPECT_TRUE(fs::exists(shared_.path() / "PC-A/2025-03-08.json"));
  EXPECT_EQ(a_.get("sync_last_run_at"), "2025-03-09T12:00:00Z");
  EXPECT_EQ(a_.get("sync_dirty_days"), R"(["2025-03-01","bogus"])");
  EXPECT_FALSE(a_.get("sync_rules_hash"));

  fs::remove(shared_.path() / "PC-A/2025-03-09.json");
  km::testing::LogCapture logs;
  EXPECT_EQ(must(a_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_TRUE(logs.contains(R"(dropping malformed dirty day "bogus")"));
  EXPECT_EQ(a_.get("sync_dirty_days"), "[]");
  EXPECT_TRUE(fs::exists(shared_.path() / "PC-A/2025-03-01.json"));
  EXPECT_TRUE(fs::exists(shared_.path() / "PC-A/rules.json"));
  EXPECT_EQ(a_.get("sync_rules_hash"), a_.get("local_rules_hash"));
  for (const auto& entry : fs::recursive_directory_iterator(shared_.path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  }
}

TEST_F(SyncPassTest, APassRemovesTheTemporariesADeadWriterLeftInItsOwnFolder) {
  const auto leave_temporary = [&](const std::string& relative, int64_t modified) {
    const fs::path path = shared_.path() / relative;
    testing::write_text(path, "{\n  \"schema\": ");  // cut off mid-write
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::string stale = "PC-A/.km-4242-0a1b2c3d4e5f-3.tmp";
  const std::string fresh = "PC-A/.km-4243-0a1b2c3d4e5f-0.tmp";
  const std::string peers = "PC-B/.km-4244-0a1b2c3d4e5f-0.tmp";
  leave_temporary(stale, kNoon - 2 * kAbandonedTemporarySecs);
  leave_temporary(fresh, kNoon - 60);
  leave_temporary(peers, kNoon - 2 * kAbandonedTemporarySecs);

  km::testing::LogCapture logs;
  EXPECT_EQ(must(a_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_FALSE(fs::exists(shared_.path() / stale));
  EXPECT_TRUE(fs::exists(shared_.path() / fresh));
  EXPECT_TRUE(fs::exists(shared_.path() / peers));
  EXPECT_TRUE(logs.contains("sync: removed abandoned temporary file " + stale));
  // A pass with nothing new to write still removes one left since.
  leave_temporary(stale, kNoon - 2 * kAbandonedTemporarySecs);
  EXPECT_EQ(must(a_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_FALSE(fs::exists(shared_.path() / stale));
  // The peer reads around what is left in A's folder, and removes its own stale one.
  EXPECT_EQ(must(b_.pass(kNoon)), SyncOutcome::Ran);
  EXPECT_FALSE(logs.contains("read failed"));
  EXPECT_TRUE(fs::exists(shared_.path() / fresh));
  EXPECT_FALSE(fs::exists(shared_.path() / peers));
}

TEST_F(SyncPassTest, ADayMarkedAgainAfterThePassReadItStaysMarked) {
  auto guard = a_.db().lock();
  must(storage::mark_dirty_days(guard.conn(), {"2025-03-01", "2025-03-02"}));
  auto read = must(storage::read_dirty_days(guard.conn()));
  const uint64_t count = storage::dirty_mark_count();
  must(storage::mark_dirty_days(guard.conn(), {"2025-03-02", "2025-03-04"}));
  must(storage::clear_dirty_days_marked_before(guard.conn(), read, count));
  EXPECT_EQ(must(storage::read_dirty_days(guard.conn())),
            (std::vector<std::string>{"2025-03-02", "2025-03-04"}));
}

// PC-A syncing alone with one event of today, after a pass that published and one that found
// nothing new.
struct SettledDevice {
  km::testing::ScopedTimeZone utc{"UTC"};
  km::testing::TempDir shared;
  Device a{"PC-A"};
  SettledDevice() {
    a.add_buckets();
    testing::enable_sync(a, shared.path());
    a.add_event("kestrowmark-window_PC-A", kNoon - 3600, kNoon - 1800, R"({"app":"editor"})");
    EXPECT_EQ(must(a.pass(kNoon)), SyncOutcome::Ran);
    EXPECT_EQ(must(a.pass(kNoon + 60)), SyncOutcome::Ran);
    EXPECT_EQ(a.get("sync_last_run_at"), "2025-03-09T12:01:00Z");
  }
};

// A pass that finds nothing changed since the last complete one builds and writes nothing; any
// change after such a pass must still reach the folder on the next one.
TEST(SyncSkipTest, AChangeAfterAPassThatFoundNothingNewIsPublished) {
  const std::string window = R"({"app":"editor","title":"later work"})";
  const std::string categories = R"([{"path":["Edited"],"color":"#112233","rules":[]}])";
  struct Case {
    const char* name;
    std::function<void(Device& a, const fs::path& shared)> change;
    int64_t at;  // the time of the pass after the change
    std::function<void(Device& a, const fs::path& shared)> check;
  };
  const auto today_doc = [](const fs::path& shared) {
    return testing::read_text(shared / "PC-A/2025-03-09.json");
  };
  const Case cases[] = {
      {"an event of today",
       [&](Device& a, const fs::path&) {
         a.add_event("kestrowmark-window_PC-A", kNoon + 60, kNoon + 90, window);
       },
       kNoon + 120,
       [&](Device&, const fs::path& shared) {
         EXPECT_NE(today_doc(shared).find("later work"), std::string::npos);
       }},
      {"the device label", [](Device& a, const fs::path&) { a.set("device_label", "Desk"); },
       kNoon + 120,
       [&](Device&, const fs::path& shared) {
         EXPECT_NE(today_doc(shared).find(R"("label": "Desk")"), std::string::npos);
       }},
      {"the categories", [&](Device& a, const fs::path&) { a.set("categories", categories); },
       kNoon + 120,
       [](Device& a, const fs::path& shared) {
         EXPECT_NE(testing::read_text(shared / "PC-A/rules.json").find("Edited"),
                   std::string::npos);
         EXPECT_EQ(a.get("local_rules_updated_at"), "2025-03-09T12:02:00Z");
         EXPECT_EQ(a.get("sync_rules_hash"), a.get("local_rules_hash"));
       }},
      {"the exclusion rules",
       [](Device& a, const fs::path&) {
         a.set("exclude_rules", R"([{"field":"app","match_type":"contains","value":"x"}])");
       },
       kNoon + 120,
       [](Device& a, const fs::path& shared) {
         EXPECT_TRUE(fs::exists(shared / "PC-A/rules.json"));
         EXPECT_EQ(a.get("sync_rules_hash"), a.get("local_rules_hash"));
       }},
      {"a day marked dirty",
       [](Device& a, const fs::path&) {
         auto guard = a.db().lock();
         must(storage::mark_dirty_days(guard.conn(), {"2025-03-01"}));
       },
       kNoon + 120,
       [](Device& a, const fs::path& shared) {
         EXPECT_TRUE(fs::exists(shared / "PC-A/2025-03-01.json"));
         EXPECT_EQ(a.get("sync_dirty_days"), "[]");
       }},
      {"an event written by another connection",
       [&](Device& a, const fs::path&) {
         std::string file;
         {
           auto guard = a.db().lock();
           file = guard.conn().file_name();
         }
         auto other = must(sqlite::Connection::open(file));
         must(
             other.run("INSERT INTO events (bucket_id, starttime, endtime, data) VALUES "
                       "('kestrowmark-window_PC-A', ?1, ?2, ?3)",
                       kNoon + 60, kNoon + 90, window));
       },
       kNoon + 120,
       [&](Device&, const fs::path& shared) {
         EXPECT_NE(today_doc(shared).find("later work"), std::string::npos);
       }},
      {"today's document removed from the folder",
       [](Device&, const fs::path& shared) { fs::remove(shared / "PC-A/2025-03-09.json"); },
       kNoon + 120,
       [](Device&, const fs::path& shared) {
         EXPECT_TRUE(fs::exists(shared / "PC-A/2025-03-09.json"));
       }},
      {"yesterday's document replaced in the folder",
       [](Device&, const fs::path& shared) {
         testing::write_text(shared / "PC-A/2025-03-08.json", "{}");
       },
       kNoon + 120,
       [](Device&, const fs::path& shared) {
         EXPECT_NE(testing::read_text(shared / "PC-A/2025-03-08.json").find("kestrowmark-sync/1"),
                   std::string::npos);
       }},
      {"the next day begins", [](Device&, const fs::path&) {}, kNoon + 86400,
       [](Device&, const fs::path& shared) {
         EXPECT_TRUE(fs::exists(shared / "PC-A/2025-03-10.json"));
       }},
      {"a peer's newer rules",
       [&](Device&, const fs::path& shared) {
         fs::create_directories(shared / "PC-B");
         testing::write_text(shared / "PC-B/rules.json",
                             R"({"schema":"kestrowmark-sync-rules/1","device":"PC-B",)"
                             R"("updated_at":"2025-03-09T12:01:00Z","categories":)" +
                                 categories + R"(,"exclude_rules":[]})");
       },
       kNoon + 120,
       [&](Device& a, const fs::path&) {
         EXPECT_NE(a.get("categories").value_or("").find("Edited"), std::string::npos);
         EXPECT_EQ(a.get("local_rules_updated_at"), "2025-03-09T12:01:00Z");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettledDevice settled;
    Device& a = settled.a;
    const fs::path& shared = settled.shared.path();
    c.change(a, shared);
    ASSERT_EQ(must(a.pass(c.at)), SyncOutcome::Ran);
    c.check(a, shared);
  }
}

// A pass whose write failed is not taken as settled: once the folder takes files again, the next
// pass writes what the failed one could not, though nothing changed in between.
TEST(SyncSkipTest, AWriteThatFailedIsRetriedWithoutAnotherChange) {
  const std::string categories = R"([{"path":["Edited"],"color":"#112233","rules":[]}])";
  struct Case {
    const char* name;
    const char* blocked;  // a folder in the way of this file makes its write fail
    std::function<void(Device& a)> change;
  };
  const Case cases[] = {
      {"today's document", "PC-A/2025-03-09.json",
       [](Device& a) {
         a.add_event("kestrowmark-window_PC-A", kNoon + 60, kNoon + 90, R"({"title":"late"})");
       }},
      {"a dirty day's document", "PC-A/2025-03-01.json",
       [](Device& a) {
         auto guard = a.db().lock();
         must(storage::mark_dirty_days(guard.conn(), {"2025-03-01"}));
       }},
      {"the rules document", "PC-A/rules.json",
       [&](Device& a) { a.set("categories", categories); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettledDevice settled;
    Device& a = settled.a;
    c.change(a);
    const fs::path blocked = settled.shared.path() / c.blocked;
    const std::string before = fs::is_regular_file(blocked) ? testing::read_text(blocked) : "";
    fs::remove(blocked);
    fs::create_directories(blocked);
    EXPECT_FALSE(a.pass(kNoon + 120));
    fs::remove(blocked);
    if (!before.empty()) testing::write_text(blocked, before);
    ASSERT_EQ(must(a.pass(kNoon + 180)), SyncOutcome::Ran);
    ASSERT_TRUE(fs::is_regular_file(blocked));
    EXPECT_NE(testing::read_text(blocked), before);
  }
}

}  // namespace
}  // namespace km::sync
