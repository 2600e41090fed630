// What a clean end records of the database file and what the next start makes of it.
#include "storage/clean_end.h"

#include <gtest/gtest.h>

#include <fstream>

#include "model/database.h"
#include "storage/schema.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::storage {
namespace {

using km::testing::must;

constexpr int64_t kNow = 1'800'000'000;

TEST(CleanEndPlan, TheCheckRunsAtTheStartOnlyWhereItCanFindSomething) {
  const DatabaseFileState file{1, 2, 4096, 123, 7, false};
  DatabaseFileState written = file;
  written.change_counter = 8;
  DatabaseFileState journal = file;
  journal.journal = true;
  DatabaseFileState copied = file;
  copied.inode = 3;
  struct Case {
    const char* name;
    std::optional<DatabaseFileState> now;
    std::optional<CleanEnd> last;
    CheckReason reason;
    int64_t checked_at;
  };
  const Case cases[] = {
      {"no file", std::nullopt, std::nullopt, CheckReason::NewFile, kNow},
      {"no record of a clean end", file, std::nullopt, CheckReason::NoCleanEnd, 0},
      {"written since", written, CleanEnd{file, kNow - 10}, CheckReason::ChangedWhileStopped,
       kNow - 10},
      {"a journal left", journal, CleanEnd{file, kNow - 10}, CheckReason::ChangedWhileStopped,
       kNow - 10},
      {"another file put in its place", copied, CleanEnd{file, kNow - 10},
       CheckReason::ChangedWhileStopped, kNow - 10},
      {"unchanged, checked lately", file, CleanEnd{file, kNow - kCheckEverySecs + 1},
       CheckReason::NotDue, kNow - kCheckEverySecs + 1},
      {"unchanged, checked long ago", file, CleanEnd{file, kNow - kCheckEverySecs},
       CheckReason::Due, kNow - kCheckEverySecs},
      {"unchanged, never checked", file, CleanEnd{file, 0}, CheckReason::Due, 0},
      {"unchanged, checked in the future", file, CleanEnd{file, kNow + 86'400}, CheckReason::Due,
       kNow + 86'400},
  };
  for (const auto& c : cases) {
    const CheckPlan plan = plan_file_check(c.now, c.last, kNow);
    EXPECT_EQ(plan.reason, c.reason) << c.name;
    EXPECT_EQ(plan.checked_at, c.checked_at) << c.name;
    EXPECT_EQ(plan.at_start(),
              c.reason == CheckReason::NoCleanEnd || c.reason == CheckReason::ChangedWhileStopped)
        << c.name;
  }
}

class CleanEndTest : public km::testing::DataDirTest {};

// The record is read once: a start takes it away, so that its own end, if not clean, leaves
// none. The file as a clean end left it is known again; one write later it is not.
TEST_F(CleanEndTest, ARecordIsTakenOnceAndMatchesOnlyTheFileAsItWasLeft) {
  EXPECT_EQ(database_file_state(data_dir()), std::nullopt);
  auto conn = must(model::open_database(data_dir()));
  const auto left = database_file_state(data_dir());
  ASSERT_TRUE(left);
  EXPECT_FALSE(left->journal);
  ASSERT_TRUE(record_clean_end(data_dir(), {*left, kNow}));

  auto taken = take_clean_end(data_dir());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->file, *left);
  EXPECT_EQ(taken->checked_at, kNow);
  EXPECT_FALSE(std::filesystem::exists(data_dir() / kCleanEndFileName));
  EXPECT_EQ(take_clean_end(data_dir()), std::nullopt);
  EXPECT_EQ(plan_file_check(database_file_state(data_dir()), taken, kNow).reason,
            CheckReason::NotDue);

  must(conn.run("INSERT INTO buckets(id, type, created) VALUES ('b', 'x', 'now')"));
  EXPECT_EQ(plan_file_check(database_file_state(data_dir()), taken, kNow).reason,
            CheckReason::ChangedWhileStopped);
}

TEST_F(CleanEndTest, AnUnreadableRecordCountsAsNone) {
  for (const char* text : {"", "device 1\n", "device x\ninode 2\n",
                           "device 1\ninode 2\nsize 3\nmodified_ns 4\nchange_counter 5\n"
                           "journal 0\nchecked_at soon\n"}) {
    std::ofstream(data_dir() / kCleanEndFileName) << text;
    EXPECT_EQ(take_clean_end(data_dir()), std::nullopt) << text;
    EXPECT_FALSE(std::filesystem::exists(data_dir() / kCleanEndFileName)) << text;
  }
}

}  // namespace
}  // namespace km::storage
