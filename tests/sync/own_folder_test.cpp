// This device's own folder in the sync folder: a database restored, copied or set up again does
// not write over the later state the folder holds, and takes it back; a folder that is not the
// one sync was set up in (an unmounted share) gets nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "model/exclude_rules.h"
#include "model/settings.h"
#include "storage/deletion_log.h"
#include "storage/dirty_days.h"
#include "storage/range_purge.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/sync_devices.h"
#include "sync/data_export.h"
#include "sync/day_doc.h"
#include "sync/folder.h"
#include "sync/own_folder.h"
#include "sync/pass.h"
#include "sync/refusal.h"
#include "sync/rename.h"
#include "sync/sync_settings.h"
#include "sync/take_back.h"
#include "util/time.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using testing::Device;
using testing::kDaySecs;
using testing::kDayStart;
using testing::kNoon;
using testing::window_of;

const std::string kWindow = R"({"app":"editor"})";

// The logical day `days` after 2025-03-09 (start of day 04:00, UTC).
int64_t day_start(int days) { return kDayStart + days * kDaySecs; }

// Two hours of work on the morning of a day.
void work_on(Device& d, int days) {
  d.add_event(window_of(d.name()), day_start(days) + 4 * 3600, day_start(days) + 6 * 3600, kWindow);
}

// Gives `to` what `from` holds of its own publishing, as a copy of its database would.
void copy_publishing(Device& from, Device& to) {
  for (const char* key : {"device_token", "sync_generation", "sync_last_run_at"}) {
    if (auto value = from.get(key)) to.set(key, *value);
  }
}

Result<nlohmann::ordered_json> take_back(Device& d, int64_t now) {
  auto self = d.as_self();
  util::ManualClock clock;
  clock.set_secs(now);
  return take_back_sync_documents(d.db(), clock);
}

// What the page is offered for the device's folder at now.
nlohmann::ordered_json offer_at(Device& d, int64_t now) {
  auto self = d.as_self();
  util::ManualClock clock;
  clock.set_secs(now);
  return must(get_sync_take_back_offer(d.db(), clock));
}

std::string offer_of(Device& d, int64_t now) { return offer_at(d, now)["offer"]; }

// The way on the offer recommends at now.
std::string recommended(Device& d, int64_t now) {
  auto offer = offer_at(d, now);
  EXPECT_EQ(offer["offer"], "choose");
  return offer["recommend"].is_string() ? offer["recommend"].get<std::string>() : "";
}

class OwnFolderTest : public testing::TwoDeviceSyncTest {
 protected:
  Device& device_like(std::unique_ptr<Device>& slot, const std::string& name) {
    slot = std::make_unique<Device>(name);
    slot->add_buckets();
    testing::enable_sync(*slot, shared_.path());
    return *slot;
  }
};

// PC1 is replaced by a new computer with PC1's database as it was three days earlier. Its first
// pass must not publish the old state over the days PC2 holds, and taking the folder's documents
// back brings those days into it.
TEST_F(OwnFolderTest, ARestoredDatabaseTakesItsLaterDaysBackInsteadOfDeletingThemOnPeers) {
  std::unique_ptr<Device> slot;
  Device* restored = nullptr;
  for (int day = -3; day <= 0; ++day) {
    work_on(pc1_, day);
    ASSERT_EQ(must(pc1_.pass(kNoon + day * kDaySecs)), SyncOutcome::Ran);
    ASSERT_EQ(must(pc2_.pass(kNoon + day * kDaySecs + 60)), SyncOutcome::Ran);
    if (day == -3) {
      restored = &device_like(slot, "PC1");
      copy_publishing(pc1_, *restored);
      work_on(*restored, -3);
    }
  }
  ASSERT_EQ(pc2_.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200);
  // The new computer records a little before its first pass.
  restored->add_event(window_of("PC1"), kNoon + kDaySecs - 600, kNoon + kDaySecs - 300, kWindow);

  auto refused = restored->pass(kNoon + kDaySecs);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().detail.find("later state of this device"), std::string::npos)
      << refused.error().detail;
  // The installation that wrote there last did so a day ago: its records are recommended to
  // come back, and the offer says when it wrote.
  const auto offer = offer_at(*restored, kNoon + kDaySecs);
  EXPECT_EQ(offer["offer"], "choose");
  EXPECT_EQ(offer["recommend"], "takeBack");
  EXPECT_EQ(offer["lastWrote"], "2025-03-09T12:00:00Z");
  EXPECT_EQ(offer["name"], "PC1-2");
  ASSERT_EQ(must(pc2_.pass(kNoon + kDaySecs + 60)), SyncOutcome::Ran);
  EXPECT_EQ(pc2_.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200);
  const int64_t quiet = kNoon + kDaySecs + kRefusalQuietSecs;
  EXPECT_EQ(recommended(*restored, quiet), "takeBack");

  auto taken = must(take_back(*restored, quiet));
  // The oldest day's document is as the restored database published it (a pass does not rewrite
  // a document whose content did not change): the three later ones come back.
  EXPECT_EQ(taken["documents"], 3);
  EXPECT_EQ(taken["ran"], true);
  EXPECT_EQ(offer_of(*restored, quiet + 60), "none");
  for (int day = -3; day <= 0; ++day) {
    EXPECT_EQ(restored->seconds_in(window_of("PC1"), day_start(day), day_start(day + 1)), 7200)
        << day;
  }
  EXPECT_EQ(restored->seconds_in(window_of("PC1"), day_start(1), day_start(2)), 300);
  ASSERT_EQ(must(pc2_.pass(quiet + 180)), SyncOutcome::Ran);
  for (int day = -3; day <= 0; ++day) {
    EXPECT_EQ(pc2_.seconds_in(window_of("PC1"), day_start(day), day_start(day + 1)), 7200) << day;
  }
  EXPECT_EQ(pc2_.seconds_in(window_of("PC1"), day_start(1), day_start(2)), 300);
}

// Seconds of the bucket's records with the data inside [from, to).
int64_t seconds_of(Device& d, const std::string& data, int64_t from, int64_t to) {
  return d.count(fmt::format(
      "SELECT COALESCE(SUM(MIN(endtime, {1}) - MAX(starttime, {0})), 0) FROM events WHERE "
      "data = '{2}' AND starttime < {1} AND endtime > {0}",
      from, to, data));
}

// PC1's database restored from before its last passes holds a record of its own that the folder
// does not: taking back adds what it lacks around it and changes none of it.
TEST_F(OwnFolderTest, TakingBackAddsOnlyWhatTheDatabaseLacksAndDeletesNothing) {
  std::unique_ptr<Device> slot;
  Device& restored = device_like(slot, "PC1");
  copy_publishing(pc1_, restored);
  const int64_t morning = day_start(0) + 4 * 3600;
  pc1_.add_event(window_of("PC1"), morning, morning + 2 * 3600, kWindow);
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  const std::string mine = R"({"app":"B work"})";
  restored.add_event(window_of("PC1"), morning + 1800, morning + 3600, mine);

  ASSERT_FALSE(restored.pass(kNoon + 60));
  auto taken = must(take_back(restored, kNoon + 3600));
  EXPECT_EQ(taken["documents"], 1);
  EXPECT_EQ(seconds_of(restored, mine, morning, morning + 7200), 1800);
  EXPECT_EQ(seconds_of(restored, kWindow, morning, morning + 7200), 7200 - 1800);
  EXPECT_EQ(restored.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200);
}

// A backup is restored and a private hour deleted while the pass is refused: taking back leaves
// that day as the user made it, here and then on the peers.
TEST_F(OwnFolderTest, TakingBackDoesNotBringBackWhatWasDeletedSince) {
  std::unique_ptr<Device> slot;
  Device& restored = device_like(slot, "PC1");
  const int64_t morning = day_start(0) + 4 * 3600;
  for (Device* d : {&pc1_, &restored})
    d->add_event(window_of("PC1"), morning, morning + 7200, kWindow);
  copy_publishing(pc1_, restored);
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  ASSERT_EQ(must(pc2_.pass(kNoon + 30)), SyncOutcome::Ran);

  ASSERT_FALSE(restored.pass(kNoon + 60));
  km::testing::TempDir data;
  {
    auto guard = restored.db().lock();
    must(storage::delete_range(guard.conn(), data.path(), morning + 3600, morning + 7200, false));
  }
  auto taken = must(take_back(restored, kNoon + 3600));
  EXPECT_EQ(taken["documents"], 0);
  EXPECT_EQ(taken["keptDays"], 1);
  EXPECT_EQ(restored.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 3600);
  ASSERT_EQ(must(pc2_.pass(kNoon + 3700)), SyncOutcome::Ran);
  EXPECT_EQ(pc2_.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 3600);
}

// A backup is restored and every record deleted: taking back leaves deleted what the backup
// held, and adds what was recorded after it, which the user never saw here.
TEST_F(OwnFolderTest, TakingBackAfterDeletingEverythingAddsOnlyWhatCameAfterIt) {
  std::unique_ptr<Device> slot;
  Device& restored = device_like(slot, "PC1");
  work_on(pc1_, -1);
  work_on(restored, -1);
  copy_publishing(pc1_, restored);
  ASSERT_EQ(must(pc1_.pass(kNoon - kDaySecs)), SyncOutcome::Ran);
  work_on(pc1_, 0);
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);

  ASSERT_FALSE(restored.pass(kNoon + 60));
  km::testing::TempDir data;
  {
    auto guard = restored.db().lock();
    must(storage::delete_range(guard.conn(), data.path(), std::nullopt, std::nullopt, true));
  }
  must(take_back(restored, kNoon + 3600));
  EXPECT_EQ(restored.seconds_in(window_of("PC1"), day_start(-1), day_start(0)), 0);
  EXPECT_EQ(restored.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200);
}

// PC1, PC2 and a second PC1 (a restored backup, a reinstall) syncing through a folder of their
// own.
struct ThreeDevices {
  km::testing::TempDir folder;
  Device pc1{"PC1"};
  Device pc2{"PC2"};
  Device again{"PC1"};
  ThreeDevices() {
    for (Device* d : {&pc1, &pc2, &again}) {
      d->add_buckets();
      testing::enable_sync(*d, folder.path());
    }
  }
};

void delete_range(Device& d, std::optional<int64_t> from, std::optional<int64_t> to) {
  km::testing::TempDir data;
  auto guard = d.db().lock();
  must(storage::delete_range(guard.conn(), data.path(), from, to, false));
}

// A backup of PC1 taken after the morning is restored; the afternoon was recorded after it. The
// user deletes the morning's record on the restored database, with sync on or switched off: the
// take-back brings the afternoon back and leaves the morning deleted, here and on PC2.
TEST_F(OwnFolderTest, ADeletionOnARestoredDatabaseKeepsOnlyWhatWasDeleted) {
  const std::string afternoon = R"({"app":"afternoon"})";
  const int64_t morning = day_start(0) + 4 * 3600;
  const int64_t after_lunch = day_start(0) + 9 * 3600;
  const int64_t evening = day_start(0) + 14 * 3600;
  for (bool sync_on : {true, false}) {
    SCOPED_TRACE(sync_on ? "sync on" : "sync off while deleting");
    ThreeDevices devices;
    Device& pc1 = devices.pc1;
    Device& pc2 = devices.pc2;
    Device& restored = devices.again;
    for (Device* d : {&pc1, &restored}) {
      d->add_event(window_of("PC1"), morning, morning + 7200, kWindow);
    }
    copy_publishing(pc1, restored);
    pc1.add_event(window_of("PC1"), after_lunch, after_lunch + 3600, afternoon);
    ASSERT_EQ(must(pc1.pass(evening)), SyncOutcome::Ran);
    ASSERT_EQ(must(pc2.pass(evening + 30)), SyncOutcome::Ran);

    ASSERT_FALSE(restored.pass(evening + 60));
    if (!sync_on) restored.set("sync_enabled", "false");
    delete_range(restored, morning, morning + 7200);
    if (!sync_on) restored.set("sync_enabled", "true");
    auto taken = must(take_back(restored, evening + 60 + kRefusalQuietSecs));
    EXPECT_EQ(taken["documents"], 1);
    EXPECT_EQ(taken["keptDays"], 1);
    ASSERT_EQ(must(pc2.pass(evening + 60 + kRefusalQuietSecs + 60)), SyncOutcome::Ran);
    for (Device* d : {&restored, &pc2}) {
      SCOPED_TRACE(d == &pc2 ? "PC2" : "restored PC1");
      EXPECT_EQ(seconds_of(*d, afternoon, day_start(0), day_start(1)), 3600);
      EXPECT_EQ(seconds_of(*d, kWindow, day_start(0), day_start(1)), 0);
    }
  }
}

// A restored database (or a reinstalled, empty one) makes a refused pass, and then the start of
// day or the time zone changes, which marks every published day for a new document. None of that
// is a deletion: the take-back brings every day back, and PC2 keeps them all.
TEST_F(OwnFolderTest, AChangeOfDaysBeforeTheTakeBackTakesNothingFromAnyDevice) {
  struct Case {
    const char* name;
    bool reinstall;
    const char* start_of_day;  // the new one, or none
    const char* zone;          // the new one, or none
  };
  const Case cases[] = {
      {"restore, later start of day", false, "06:00", nullptr},
      {"reinstall, later start of day", true, "06:00", nullptr},
      {"restore, zone to the west", false, nullptr, "America/New_York"},
      {"reinstall, zone to the east", true, nullptr, "Asia/Tokyo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    km::testing::ScopedTimeZone utc("UTC");
    ThreeDevices devices;
    Device& pc1 = devices.pc1;
    Device& pc2 = devices.pc2;
    Device& again = devices.again;
    for (int day = -3; day <= 0; ++day) {
      work_on(pc1, day);
      ASSERT_EQ(must(pc1.pass(kNoon + day * kDaySecs)), SyncOutcome::Ran);
      ASSERT_EQ(must(pc2.pass(kNoon + day * kDaySecs + 60)), SyncOutcome::Ran);
      if (day == -3 && !c.reinstall) {
        copy_publishing(pc1, again);
        work_on(again, -3);
      }
    }
    const int64_t now = kNoon + kDaySecs;
    ASSERT_FALSE(again.pass(now));
    std::optional<km::testing::ScopedTimeZone> zone;
    if (c.zone) zone.emplace(c.zone);
    if (c.start_of_day) again.set("start_of_day", c.start_of_day);
    ASSERT_FALSE(again.pass(now + 60));
    ASSERT_TRUE(again.get("sync_dirty_days"));
    EXPECT_NE(*again.get("sync_dirty_days"), "[]");

    auto taken = must(take_back(again, now + 60 + kRefusalQuietSecs));
    EXPECT_EQ(taken["keptDays"], 0);
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(must(again.pass(now + 60 + kRefusalQuietSecs + 60 + pass * 60)), SyncOutcome::Ran);
    }
    ASSERT_EQ(must(pc2.pass(now + 60 + kRefusalQuietSecs + 300)), SyncOutcome::Ran);
    for (int day = -3; day <= 0; ++day) {
      EXPECT_EQ(again.seconds_in(window_of("PC1"), day_start(day), day_start(day + 1)), 7200)
          << day;
      EXPECT_EQ(pc2.seconds_in(window_of("PC1"), day_start(day), day_start(day + 1)), 7200) << day;
    }
  }
}

// PC1 deletes an older day's records while sync is off (the day's document stays as it was),
// passes once more, and is then lost. A backup from before that day is restored: the deletion
// came with PC1's later documents, so the day stays deleted, and the restored database keeps
// the deletion and publishes it.
TEST_F(OwnFolderTest, ARestoredDatabaseLearnsOfDeletionsMadeAfterItsBackup) {
  std::unique_ptr<Device> slot;
  Device* restored = nullptr;
  for (int day = -3; day <= -1; ++day) {
    work_on(pc1_, day);
    ASSERT_EQ(must(pc1_.pass(kNoon + day * kDaySecs)), SyncOutcome::Ran);
    if (day == -3) {
      restored = &device_like(slot, "PC1");
      copy_publishing(pc1_, *restored);
      work_on(*restored, -3);
    }
  }
  pc1_.set("sync_enabled", "false");
  delete_range(pc1_, day_start(-2), day_start(-1));
  pc1_.set("sync_enabled", "true");
  work_on(pc1_, 0);
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  // The day's own document still holds its records.
  ASSERT_NE(testing::read_text(shared_.path() / "PC1/2025-03-07.json").find("editor"),
            std::string::npos);

  ASSERT_FALSE(restored->pass(kNoon + 60));
  must(take_back(*restored, kNoon + 60 + kRefusalQuietSecs));
  EXPECT_EQ(restored->seconds_in(window_of("PC1"), day_start(-2), day_start(-1)), 0);
  for (int day : {-3, -1, 0}) {
    EXPECT_EQ(restored->seconds_in(window_of("PC1"), day_start(day), day_start(day + 1)), 7200)
        << day;
  }
  // Published on: a copy restored from this one's state later learns of it as well.
  const std::string today = testing::read_text(shared_.path() / "PC1/2025-03-09.json");
  const auto doc = must(parse_sync_doc(today));
  ASSERT_FALSE(doc.deletions.empty());
  EXPECT_TRUE(std::ranges::any_of(doc.deletions, [](const storage::Deletion& d) {
    return d.from == day_start(-2) + 4 * 3600 && d.to == day_start(-2) + 6 * 3600;
  }));
}

// PC1 set up again on a new disk: its categories and exclusion rules come back with its records,
// and are not published over the folder's copy.
TEST_F(OwnFolderTest, TakingBackAfterASetUpAgainBringsThisDevicesRulesBack) {
  const std::string excludes =
      R"([{"field":"app","match_type":"contains","value":"password manager"}])";
  work_on(pc1_, 0);
  ASSERT_EQ(must(pc1_.pass(kNoon - 600)), SyncOutcome::Ran);
  pc1_.set("exclude_rules", excludes);
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  const fs::path rules = shared_.path() / "PC1/rules.json";
  const std::string published = testing::read_text(rules);
  ASSERT_NE(published.find("password manager"), std::string::npos);

  std::unique_ptr<Device> slot;
  Device& fresh = device_like(slot, "PC1");
  fresh.set("exclude_rules", "[]");
  auto refused = fresh.pass(kNoon + 60);
  ASSERT_FALSE(refused);
  auto taken = must(take_back(fresh, kNoon + 3600));
  EXPECT_EQ(taken["documents"], 1);
  EXPECT_EQ(taken["rules"], true);
  EXPECT_EQ(nlohmann::json::parse(*fresh.get("exclude_rules")), nlohmann::json::parse(excludes));
  EXPECT_EQ(fresh.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200);
  EXPECT_EQ(testing::read_text(rules), published);
}

// The values of the device's exclusion rules, sorted.
std::vector<std::string> exclusion_values(Device& d) {
  std::vector<std::string> values;
  for (const auto& rule : must(model::parse_exclude_rules(d.get("exclude_rules").value_or("[]")))) {
    values.push_back(rule.value);
  }
  std::ranges::sort(values);
  return values;
}

// Saved as the settings page saves them.
void save_exclusions(Device& d, const std::vector<std::string>& values) {
  model::SettingsPatch patch;
  patch.exclude_rules.emplace();
  for (const auto& value : values) patch.exclude_rules->push_back({.value = value});
  auto guard = d.db().lock();
  must(model::save_settings(guard.conn(), patch));
}

// PC1's backup held the rule "KeePass"; "Bank" was set after it. On the restored database the
// user adds "Secret", or also removes "KeePass": the take-back keeps every rule of the folder's
// list and of the database but the one removed here, and so do both devices after their passes.
// A rule removed on PC2 after PC1's last change, whose list the restored database took, stays
// removed too.
TEST_F(OwnFolderTest, ATakeBackDropsNoExclusionRuleButOneRemovedHere) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> saved;    // on the restored database
    std::optional<std::vector<std::string>> on_peer;  // on PC2, before the restored one passes
    std::vector<std::string> after;
    bool rules;  // whether the take-back changed them
  };
  const Case cases[] = {
      {"a rule added",
       std::vector<std::string>{"KeePass", "Secret"},
       std::nullopt,
       {"Bank", "KeePass", "Secret"},
       true},
      {"a rule added, one removed",
       std::vector<std::string>{"Secret"},
       std::nullopt,
       {"Bank", "Secret"},
       true},
      {"a rule removed on PC2", std::nullopt, std::vector<std::string>{"Bank"}, {"Bank"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeDevices devices;
    Device& pc1 = devices.pc1;
    Device& pc2 = devices.pc2;
    Device& restored = devices.again;
    work_on(pc1, 0);
    save_exclusions(pc1, {"KeePass"});
    ASSERT_EQ(must(pc1.pass(kNoon - 7200)), SyncOutcome::Ran);
    for (const char* key : {"device_token", "sync_generation", "sync_last_run_at", "exclude_rules",
                            "categories", "local_rules_hash", "local_rules_updated_at",
                            "sync_rules_hash", "sync_rules_parts", "exclude_rule_removals"}) {
      if (auto value = pc1.get(key)) restored.set(key, *value);
    }
    work_on(restored, 0);
    save_exclusions(pc1, {"KeePass", "Bank"});
    ASSERT_EQ(must(pc1.pass(kNoon - 3600)), SyncOutcome::Ran);
    ASSERT_EQ(must(pc2.pass(kNoon - 3000)), SyncOutcome::Ran);
    ASSERT_EQ(exclusion_values(pc2), (std::vector<std::string>{"Bank", "KeePass"}));
    if (c.on_peer) {
      save_exclusions(pc2, *c.on_peer);
      ASSERT_EQ(must(pc2.pass(kNoon - 2400)), SyncOutcome::Ran);
    }

    ASSERT_FALSE(restored.pass(kNoon));
    if (c.saved) save_exclusions(restored, *c.saved);
    auto taken = must(take_back(restored, kNoon + kRefusalQuietSecs));
    EXPECT_EQ(taken["rules"], c.rules);
    EXPECT_EQ(exclusion_values(restored), c.after);
    ASSERT_EQ(must(restored.pass(kNoon + kRefusalQuietSecs + 60)), SyncOutcome::Ran);
    ASSERT_EQ(must(pc2.pass(kNoon + kRefusalQuietSecs + 120)), SyncOutcome::Ran);
    EXPECT_EQ(exclusion_values(restored), c.after);
    EXPECT_EQ(exclusion_values(pc2), c.after);
  }
}

// Two computers named PC1 and a peer, syncing through one folder.
struct TwoOfOneName {
  km::testing::TempDir folder;
  Device first{"PC1"};
  Device second{"PC1"};
  Device peer{"PC2"};
  TwoOfOneName() {
    for (Device* d : {&first, &second, &peer}) {
      d->add_buckets();
      testing::enable_sync(*d, folder.path());
    }
  }
};

// A second computer named PC1 joins the folder: once PC1 is seen writing there, it goes on under
// a name of its own (offered, or the host name it was given since), keeps its records and
// publishes them, and the first PC1 goes on as before.
TEST_F(OwnFolderTest, ASecondComputerOfTheSameNameGoesOnUnderANameOfItsOwn) {
  struct Case {
    const char* name;
    std::function<Result<SyncOutcome>(Device& second, int64_t now)> go_on;
    std::string new_name;
  };
  const Case cases[] = {
      {"the name offered",
       [](Device& second, int64_t now) -> Result<SyncOutcome> {
         auto self = second.as_self();
         util::ManualClock clock;
         clock.set_secs(now);
         auto offer = must(get_sync_take_back_offer(second.db(), clock));
         EXPECT_EQ(offer["offer"], "choose");
         EXPECT_EQ(offer["recommend"], "newName");
         auto ran = go_on_under_sync_name(second.db(), offer["name"].get<std::string>(), clock);
         if (!ran) return fail(ran.error());
         return (*ran)["ran"] ? SyncOutcome::Ran : SyncOutcome::Disabled;
       },
       "PC1-2"},
      {"the host name given since",
       [](Device& second, int64_t now) {
         km::testing::ScopedEnv host("COMPUTERNAME", "PC1-laptop");
         util::ManualClock clock;
         clock.set_secs(now);
         return run_sync(second.db(), clock);
       },
       "PC1-laptop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoOfOneName devices;
    auto& [folder, first, second, peer] = devices;
    const std::string b_work = R"({"app":"B work"})";
    work_on(first, 0);
    // Days before yesterday are published by the passes that catch up.
    second.add_event(window_of("PC1"), day_start(-5) + 3600, day_start(-5) + 7200, b_work);
    second.add_event(window_of("PC1"), day_start(-1) + 3600, day_start(-1) + 7200, b_work);
    second.add_event(window_of("PC1"), kNoon - 600, kNoon, b_work);
    ASSERT_EQ(must(first.pass(kNoon)), SyncOutcome::Ran);
    ASSERT_FALSE(second.pass(kNoon + 60));
    first.add_event(window_of("PC1"), kNoon, kNoon + 60, kWindow);
    ASSERT_EQ(must(first.pass(kNoon + 120)), SyncOutcome::Ran);

    EXPECT_EQ(must(c.go_on(second, kNoon + 180)), SyncOutcome::Ran);
    EXPECT_EQ(second.get("device_name"), c.new_name);
    EXPECT_EQ(seconds_of(second, b_work, day_start(-5), day_start(1)), 2 * 3600 + 600);
    EXPECT_EQ(second.seconds_in(window_of(c.new_name), day_start(-5), day_start(1)),
              2 * 3600 + 600);
    EXPECT_EQ(offer_of(second, kNoon + 240), "none");
    // The first PC1 is a peer to it now.
    EXPECT_EQ(second.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200 + 60);

    EXPECT_EQ(must(first.pass(kNoon + 300)), SyncOutcome::Ran);
    EXPECT_EQ(offer_of(first, kNoon + 300), "none");
    ASSERT_EQ(must(peer.pass(kNoon + 360)), SyncOutcome::Ran);
    EXPECT_EQ(peer.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200 + 60);
    EXPECT_EQ(seconds_of(peer, b_work, day_start(-5), day_start(1)), 2 * 3600 + 600);
  }
}

// A second computer named PC1 joins while the first keeps passing with nothing new (recording
// paused), or passes only every 30 minutes: the first is never taken as gone, a name of its own
// is recommended to the second for as long as the first passes, and neither holds the other's
// records as its own once the second follows it.
TEST_F(OwnFolderTest, AComputerOfTheSameNameThatKeepsPassingIsNeverTakenAsGone) {
  struct Case {
    const char* name;
    int64_t interval;  // the first PC1's sync interval, its passes that far apart
  };
  for (const Case& c : {Case{"passes with nothing new", 300}, Case{"a long interval", 1800}}) {
    SCOPED_TRACE(c.name);
    TwoOfOneName devices;
    auto& [folder, first, second, peer] = devices;
    first.set("sync_interval", std::to_string(c.interval));
    work_on(first, 0);
    second.add_event(window_of("PC1"), kNoon - 3600, kNoon, R"({"app":"B work"})");
    ASSERT_EQ(must(first.pass(kNoon)), SyncOutcome::Ran);
    ASSERT_FALSE(second.pass(kNoon + 60));
    // An hour and a half of the first passing on its interval, nothing new recorded.
    for (int64_t at = kNoon + c.interval; at <= kNoon + 5400; at += c.interval) {
      ASSERT_EQ(must(first.pass(at)), SyncOutcome::Ran);
      for (int64_t look = at + 60; look < at + c.interval; look += 540) {
        ASSERT_FALSE(second.pass(look));
        EXPECT_EQ(recommended(second, look), "newName") << look - kNoon;
      }
    }
    const auto offer = offer_at(second, kNoon + 5460);
    EXPECT_EQ(offer["quietSecs"], 2 * c.interval + kRefusalQuietSecs);
    EXPECT_EQ(offer["lastWrote"], util::rfc3339_from_secs(kNoon + 5400 / c.interval * c.interval));

    auto self = second.as_self();
    util::ManualClock clock;
    clock.set_secs(kNoon + 5460);
    must(go_on_under_sync_name(second.db(), offer["name"].get<std::string>(), clock));
    ASSERT_EQ(must(first.pass(kNoon + 5520)), SyncOutcome::Ran);
    ASSERT_EQ(must(peer.pass(kNoon + 5580)), SyncOutcome::Ran);
    EXPECT_EQ(second.seconds_in(window_of("PC1-2"), day_start(0), day_start(1)), 3600);
    EXPECT_EQ(first.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200);
    EXPECT_EQ(peer.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200);
    EXPECT_EQ(peer.seconds_in(window_of("PC1-2"), day_start(0), day_start(1)), 3600);
  }
}

// PC1 set up again: the folder first shows a writer that may be running (the file-sync tool
// brings the old claim two minutes after the documents, or the old computer passes once more
// during the move). Once it stays quiet, the records are recommended to come back, and they do.
TEST_F(OwnFolderTest, AWriterSeenOnceIsJudgedAgainFromTheFolderAsItIsNow) {
  struct Case {
    const char* name;
    std::function<void(Device& old_pc1, const fs::path& claim, const std::string& text)> late;
  };
  const Case cases[] = {
      {"a claim that arrives late",
       [](Device&, const fs::path& claim, const std::string& text) {
         testing::write_text(claim, text);
       }},
      {"the old computer passes once more",
       [](Device& old_pc1, const fs::path&, const std::string&) {
         ASSERT_EQ(must(old_pc1.pass(kNoon + 3600 + 120)), SyncOutcome::Ran);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    km::testing::TempDir folder;
    Device old_pc1("PC1");
    Device fresh("PC1");
    for (Device* d : {&old_pc1, &fresh}) {
      d->add_buckets();
      testing::enable_sync(*d, folder.path());
    }
    work_on(old_pc1, 0);
    ASSERT_EQ(must(old_pc1.pass(kNoon)), SyncOutcome::Ran);
    const fs::path claim = folder.path() / "PC1" / std::string(kOwnerFileName);
    const std::string text = testing::read_text(claim);
    fs::remove(claim);

    const int64_t set_up = kNoon + 3600;
    ASSERT_FALSE(fresh.pass(set_up));
    c.late(old_pc1, claim, text);
    ASSERT_FALSE(fresh.pass(set_up + 180));
    EXPECT_EQ(recommended(fresh, set_up + 180), "newName");
    const int64_t quiet = set_up + 180 + quiet_secs_of(300);
    EXPECT_EQ(recommended(fresh, quiet - 60), "newName");
    EXPECT_EQ(recommended(fresh, quiet), "takeBack");

    auto taken = must(take_back(fresh, quiet));
    EXPECT_EQ(taken["documents"], 1);
    EXPECT_EQ(fresh.seconds_in(window_of("PC1"), day_start(0), day_start(1)), 7200);
    EXPECT_EQ(offer_of(fresh, quiet + 60), "none");
  }
}

// The name to go on under must be fit to name a folder, and free as a share that ignores case
// would see it; nothing changes when it is not.
TEST_F(OwnFolderTest, ANameUnfitOrTakenIsRefusedAndSaysWhy) {
  work_on(pc2_, 0);
  ASSERT_EQ(must(pc2_.pass(kNoon)), SyncOutcome::Ran);
  ASSERT_EQ(must(pc1_.pass(kNoon + 30)), SyncOutcome::Ran);
  std::unique_ptr<Device> slot;
  Device& second = device_like(slot, "PC1");
  ASSERT_FALSE(second.pass(kNoon + 60));
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"../x", R"("../x" cannot name a device)"},
      {"", R"("" cannot name a device)"},
      {"pc2", R"(holds a device named "pc2" already)"},
      {"pc1", R"(holds a device named "pc1" already)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto self = second.as_self();
    util::ManualClock clock;
    clock.set_secs(kNoon + 120);
    auto refused = go_on_under_sync_name(second.db(), c.name, clock);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().detail.find(c.says), std::string::npos) << refused.error().detail;
    EXPECT_EQ(second.get("device_name"), "PC1");
  }
  EXPECT_EQ(offer_at(second, kNoon + 120)["name"], "PC1-2");
}

// A copy of PC1's database goes on as PC1-2 on a second computer: what PC1's documents hold
// (the history before the copy, the last record as far as it was published) stays under PC1,
// on the copy as on the peer; only what the copy recorded since moves and is published under
// PC1-2. Its own export from before the rename, imported again, adds nothing.
TEST_F(OwnFolderTest, GoingOnUnderANewNamePublishesNothingTwice) {
  const std::string before = R"({"app":"before split"})";
  const std::string after = R"({"app":"after split"})";
  std::unique_ptr<Device> slot;
  // Across the start of day 0, so that the documents hold it in two parts.
  pc1_.add_event(window_of("PC1"), day_start(0) - 3600, day_start(0) + 3600, before);
  pc1_.add_event(window_of("PC1"), kNoon - 1200, kNoon - 600, before);
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  ASSERT_EQ(must(pc2_.pass(kNoon + 30)), SyncOutcome::Ran);

  Device& copy = device_like(slot, "PC1");
  copy_publishing(pc1_, copy);
  copy.add_event(window_of("PC1"), day_start(0) - 3600, day_start(0) + 3600, before);
  // The last record grew on the copy after it was published.
  copy.add_event(window_of("PC1"), kNoon - 1200, kNoon - 300, before);
  copy.add_event(window_of("PC1"), kNoon + 60, kNoon + 660, after);
  km::testing::TempDir files;
  const std::string own_export = (files.path() / "own.json").string();
  must(export_data(copy.db(), own_export));

  pc1_.add_event(window_of("PC1"), kNoon + 100, kNoon + 200, R"({"app":"original"})");
  ASSERT_EQ(must(pc1_.pass(kNoon + 120)), SyncOutcome::Ran);
  ASSERT_FALSE(copy.pass(kNoon + 180));
  {
    auto self = copy.as_self();
    util::ManualClock clock;
    clock.set_secs(kNoon + 240);
    must(go_on_under_sync_name(copy.db(), "PC1-2", clock));
  }
  ASSERT_EQ(must(pc2_.pass(kNoon + 300)), SyncOutcome::Ran);

  const int64_t from = day_start(-1);
  const int64_t to = day_start(1);
  for (Device* d : {&copy, &pc2_}) {
    SCOPED_TRACE(d == &copy ? "the renamed copy" : "the peer");
    EXPECT_EQ(seconds_of(*d, before, from, to), 7200 + 600 + 300);
    EXPECT_EQ(d->seconds_in(window_of("PC1"), from, to), 7200 + 600 + 100);
    EXPECT_EQ(d->seconds_in(window_of("PC1-2"), from, to), 300 + 600);
    EXPECT_EQ(seconds_of(*d, after, from, to), 600);
  }
  for (const auto& entry : fs::directory_iterator(shared_.path() / "PC1-2")) {
    if (entry.path().extension() != ".json") continue;
    const std::string text = testing::read_text(entry.path());
    EXPECT_EQ(text.find("before split\"},\n          \"duration\": 3600"), std::string::npos);
  }
  {
    auto self = copy.as_self();
    EXPECT_EQ(must(import_data(copy.db(), own_export)), 0);
  }
  EXPECT_EQ(seconds_of(copy, before, from, to), 7200 + 600 + 300);
  EXPECT_EQ(seconds_of(copy, after, from, to), 600);
}

// PC1's database restored on a new computer with another host name, a minute after PC1's last
// pass: the restored copy does not rename itself on PC1's word alone (it may be gone for good);
// the user chooses. Once it is seen writing again, the host name is taken.
TEST_F(OwnFolderTest, ARestoredCopyUnderANewHostNameIsRenamedOnlyOnWhatItSaw) {
  std::unique_ptr<Device> slot;
  work_on(pc1_, 0);
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  Device& restored = device_like(slot, "PC1");
  copy_publishing(pc1_, restored);
  pc1_.add_event(window_of("PC1"), kNoon, kNoon + 60, kWindow);
  ASSERT_EQ(must(pc1_.pass(kNoon + 60)), SyncOutcome::Ran);
  const auto pass_on_new_host = [&](int64_t now) {
    km::testing::ScopedEnv host("COMPUTERNAME", "PC1-new");
    util::ManualClock clock;
    clock.set_secs(now);
    return run_sync(restored.db(), clock);
  };
  EXPECT_FALSE(pass_on_new_host(kNoon + 120));
  EXPECT_EQ(restored.get("device_name"), "PC1");
  ASSERT_EQ(must(pc1_.pass(kNoon + 360)), SyncOutcome::Ran);
  EXPECT_EQ(must(pass_on_new_host(kNoon + 420)), SyncOutcome::Ran);
  EXPECT_EQ(restored.get("device_name"), "PC1-new");
}

// A copy of PC1's database runs beside PC1: the first pass of either after the other's refuses
// to write, and the documents of the first PC1 stay as it wrote them.
TEST_F(OwnFolderTest, TwoLiveCopiesOfADatabaseDoNotOverwriteEachOther) {
  std::unique_ptr<Device> slot;
  work_on(pc1_, 0);
  ASSERT_EQ(must(pc1_.pass(kNoon)), SyncOutcome::Ran);
  Device& copy = device_like(slot, "PC1");
  copy_publishing(pc1_, copy);
  work_on(copy, 0);

  pc1_.add_event(window_of("PC1"), kNoon, kNoon + 60, R"({"app":"original"})");
  ASSERT_EQ(must(pc1_.pass(kNoon + 120)), SyncOutcome::Ran);
  const fs::path today = shared_.path() / "PC1/2025-03-09.json";
  const std::string published = testing::read_text(today);
  copy.add_event(window_of("PC1"), kNoon + 60, kNoon + 120, R"({"app":"copy"})");
  EXPECT_FALSE(copy.pass(kNoon + 180));
  EXPECT_EQ(testing::read_text(today), published);
  EXPECT_EQ(must(pc1_.pass(kNoon + 240)), SyncOutcome::Ran);
  EXPECT_FALSE(copy.pass(kNoon + 300));
  ASSERT_EQ(must(pc2_.pass(kNoon + 360)), SyncOutcome::Ran);
  EXPECT_EQ(pc2_.seconds_in(window_of("PC1"), kDayStart, kDayStart + kDaySecs), 7200 + 60);
}

TEST_F(OwnFolderTest, AFolderWithoutItsMarkerGetsNothingWrittenUnlessItHoldsThisDevicesState) {
  struct Case {
    const char* name;
    // Prepares the folder PC1 syncs to (set up with a marker) before the pass.
    std::function<void(const fs::path& folder, Device& pc1)> prepare;
    std::optional<SyncOutcome> outcome;
  };
  const Case cases[] = {
      {"an empty mount point",
       [](const fs::path& folder, Device&) { fs::remove(folder / kMarkerFileName); },
       SyncOutcome::FolderMissing},
      {"another device's folder only",
       [](const fs::path& folder, Device&) {
         fs::remove(folder / kMarkerFileName);
         testing::write_text(folder / "PC2/2025-03-09.json", "{}");
       },
       SyncOutcome::FolderMissing},
      {"this device's claim, the marker lost",
       [](const fs::path& folder, Device& pc1) {
         ASSERT_EQ(must(pc1.pass(kNoon - 600)), SyncOutcome::Ran);
         fs::remove(folder / kMarkerFileName);
       },
       SyncOutcome::Ran},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    km::testing::TempDir mount;
    Device pc1("PC1");
    pc1.add_buckets();
    testing::enable_sync(pc1, mount.path());
    c.prepare(mount.path(), pc1);
    const auto last_run = pc1.get("sync_last_run_at");
    work_on(pc1, 0);
    {
      auto guard = pc1.db().lock();
      must(storage::mark_dirty_days(guard.conn(), {"2025-03-01"}));
    }
    km::testing::LogCapture logs;
    EXPECT_EQ(must(pc1.pass(kNoon)), c.outcome);
    if (c.outcome == SyncOutcome::FolderMissing) {
      EXPECT_TRUE(logs.contains("has no marker file"));
      EXPECT_FALSE(fs::exists(mount.path() / "PC1"));
      EXPECT_FALSE(fs::exists(mount.path() / kMarkerFileName));
      EXPECT_EQ(pc1.get("sync_dirty_days"), R"(["2025-03-01"])");
      EXPECT_EQ(pc1.get("sync_last_run_at"), last_run);
    } else {
      EXPECT_TRUE(fs::exists(mount.path() / kMarkerFileName));
      EXPECT_TRUE(fs::exists(mount.path() / "PC1/2025-03-01.json"));
      EXPECT_EQ(pc1.get("sync_dirty_days"), "[]");
    }
  }
}

// The share goes away while the pass reads the peers' documents: nothing of this device is
// written into what is left, and the day purged here stays to be published.
TEST_F(OwnFolderTest, AShareUnmountedDuringThePassGetsNothingWritten) {
  work_on(pc2_, 0);
  ASSERT_EQ(must(pc2_.pass(kNoon)), SyncOutcome::Ran);
  pc1_.set("sync_dirty_days", R"(["2025-03-01"])");
  set_sync_read_observer([&](std::string_view key) {
    if (key.starts_with("PC2/")) fs::remove(shared_.path() / kMarkerFileName);
  });
  auto pass = pc1_.pass(kNoon);
  set_sync_read_observer({});
  EXPECT_EQ(must(pass), SyncOutcome::FolderMissing);
  EXPECT_FALSE(fs::exists(shared_.path() / "PC1"));
  EXPECT_EQ(pc1_.get("sync_dirty_days"), R"(["2025-03-01"])");
  EXPECT_FALSE(pc1_.get("sync_last_run_at"));
}

// The pass cannot write into this device's folder (here a file stands in its way): the peers'
// days still come in, since nothing is written before they are read.
TEST_F(OwnFolderTest, AFolderThisDeviceCannotWriteStillBringsThePeersDaysIn) {
  work_on(pc2_, 0);
  ASSERT_EQ(must(pc2_.pass(kNoon)), SyncOutcome::Ran);
  testing::write_text(shared_.path() / "PC1", "not a folder");
  EXPECT_FALSE(pc1_.pass(kNoon + 60));
  EXPECT_EQ(pc1_.seconds_in(window_of("PC2"), kDayStart, kDayStart + kDaySecs), 7200);
}

TEST(FolderClaimTest, ReadsTheClaimsOfEveryVersion) {
  struct Case {
    const char* text;
    std::optional<FolderClaim> claim;
  };
  const Case cases[] = {
      {"abc\n", FolderClaim{.token = "abc"}},
      {"abc", FolderClaim{.token = "abc"}},
      {"abc\r\ngeneration 7\r\n", FolderClaim{.token = "abc", .generation = 7}},
      {"abc\ngeneration 7\nwritten-by later\n", FolderClaim{.token = "abc", .generation = 7}},
      {"abc\ngeneration seven\n", FolderClaim{.token = "abc"}},
      {"abc\ngeneration 7\npassed 2025-03-09T12:00:00Z\ninterval 1800\n",
       FolderClaim{.token = "abc", .generation = 7, .passed_at = kNoon, .interval_secs = 1800}},
      {"abc\npassed yesterday\ninterval 0\nintervals 5\n", FolderClaim{.token = "abc"}},
      {"", std::nullopt},
      {"\ngeneration 7\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_claim(c.text), c.claim) << c.text;
  const FolderClaim claim{.token = "abc", .generation = 12};
  EXPECT_EQ(claim_text(claim), "abc\ngeneration 12\n");
  EXPECT_EQ(parse_claim(claim_text(claim)), claim);
  const FolderClaim alive{
      .token = "abc", .generation = 12, .passed_at = kNoon, .interval_secs = 300};
  EXPECT_EQ(claim_text(alive), "abc\ngeneration 12\npassed 2025-03-09T12:00:00Z\ninterval 300\n");
  EXPECT_EQ(parse_claim(claim_text(alive)), alive);
}

}  // namespace
}  // namespace km::sync
