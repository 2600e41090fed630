#include "commands/schedule.h"

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/db_fixture.h"

namespace km::commands {
namespace {

using km::testing::must;

class ScheduleTest : public km::testing::AppTest {};

TEST_F(ScheduleTest, StoresATimeOrNone) {
  EXPECT_EQ(must(get_schedule(db())), std::nullopt);  // seeded "null"
  must(set_schedule(db(), "07:30"));
  EXPECT_EQ(sql_text("SELECT value FROM settings WHERE key = 'schedule'"), "07:30");
  EXPECT_EQ(must(get_schedule(db())), "07:30");
  for (const char* time : {"00:00", "23:59"}) EXPECT_TRUE(set_schedule(db(), time)) << time;
  must(set_schedule(db(), std::nullopt));
  EXPECT_EQ(sql_text("SELECT value FROM settings WHERE key = 'schedule'"), "null");
  EXPECT_EQ(must(get_schedule(db())), std::nullopt);
  sql("DELETE FROM settings WHERE key = 'schedule'");
  EXPECT_EQ(must(get_schedule(db())), std::nullopt);
}

TEST_F(ScheduleTest, RefusesMalformedTimesAndKeepsTheStoredOne) {
  must(set_schedule(db(), "09:00"));
  for (const char* time : {"24:00", "7:30", "07:5a", " 7:30", "07:300", "07:60", "", "０７:３０"}) {
    auto result = set_schedule(db(), time);
    ASSERT_FALSE(result) << time;
    EXPECT_EQ(result.error(), AppError::other(std::string("時刻の形式が不正です: ") + time));
  }
  EXPECT_EQ(must(get_schedule(db())), "09:00");
}

TEST_F(ScheduleTest, ADatabaseErrorIsReturned) {
  sql("DROP TABLE settings");
  EXPECT_EQ(get_schedule(db()).error().kind, ErrorKind::Db);
}

}  // namespace
}  // namespace km::commands
