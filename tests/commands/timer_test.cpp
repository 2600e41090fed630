#include "commands/timer.h"

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/db_fixture.h"
#include "util/civil_date.h"

namespace km::commands {
namespace {

using control::emit_timer_changed;
using control::kTimerChangedEvent;
using control::running_timer_json;

using km::testing::must;
using nlohmann::json;
using storage::RunningTimer;

constexpr int64_t kNow = 1'700'000'000;

class TimerCommandsTest : public km::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    set("language", "en");
  }
  void add_session(int64_t start, std::optional<int64_t> end, const std::string& tag,
                   const std::string& note_sql = "NULL") {
    sql("INSERT INTO timer_sessions (start, end, tag, note, created_at) VALUES (" +
        std::to_string(start) + ", " + (end ? std::to_string(*end) : "NULL") + ", '" + tag + "', " +
        note_sql + ", " + std::to_string(start) + ")");
  }
  std::optional<RunningTimer> running() { return must(get_running_timer(db())); }

  util::ManualClock clock_{kNow * 1000 + 999};
};

TEST_F(TimerCommandsTest, StartAnnouncesTheNewSession) {
  const int64_t id = must(start_timer(db(), app(), "", std::nullopt, clock_));
  EXPECT_EQ(running(), (RunningTimer{id, kNow, "", std::nullopt}));
  ASSERT_EQ(events(kTimerChangedEvent).size(), 1u);
  EXPECT_EQ(events(kTimerChangedEvent)[0],
            json({{"id", id}, {"start", kNow}, {"tag", ""}, {"note", nullptr}}));
  EXPECT_EQ(tooltip(), "Kestrowmark ⏱ Measuring");
}

TEST_F(TimerCommandsTest, StartWhileRunningFailsAndAnnouncesNothing) {
  must(start_timer(db(), app(), "a", "n", clock_));
  auto second = start_timer(db(), app(), "b", std::nullopt, clock_);
  ASSERT_FALSE(second);
  EXPECT_EQ(app_error_to_ipc(second.error()), "OTHER:既にタイマーが実行中です");
  EXPECT_EQ(events(kTimerChangedEvent).size(), 1u);
  EXPECT_EQ(sql_int("SELECT count(*) FROM timer_sessions"), 1);
}

TEST_F(TimerCommandsTest, StopAnnouncesNullEvenWithNothingRunning) {
  must(stop_timer(db(), app(), clock_));
  EXPECT_EQ(events(kTimerChangedEvent), std::vector<json>{nullptr});
  EXPECT_EQ(tooltip(), "Kestrowmark");
  EXPECT_EQ(sql_int("SELECT count(*) FROM timer_sessions"), 0);
}

TEST_F(TimerCommandsTest, StopOfASessionStartingInTheFutureEndsAtItsStart) {
  // Not started by this program (no steady reading of its start): its length cannot be known.
  add_session(kNow + 500, std::nullopt, "t");
  must(stop_timer(db(), app(), clock_));
  EXPECT_EQ(sql_int("SELECT end FROM timer_sessions"), kNow + 500);
}

// Started while the clock was 9 h ahead, stopped after it was stepped back: the session keeps
// the 105 s it ran and ends at the stop, whether stopped by the page or by the hotkey.
TEST_F(TimerCommandsTest, AStopAfterTheClockWasSteppedBackKeepsTheSessionsLength) {
  for (bool by_toggle : {false, true}) {
    SCOPED_TRACE(by_toggle ? "toggle" : "start and stop");
    sql("DELETE FROM timer_sessions");
    clock_.set_secs(kNow + 9 * 3600);
    if (by_toggle) {
      ASSERT_TRUE(must(toggle_timer(db(), app(), clock_)).has_value());
    } else {
      must(start_timer(db(), app(), "t", std::nullopt, clock_));
    }
    clock_.advance_ms(45'000);
    clock_.set_secs(kNow + 45);
    clock_.advance_ms(60'000);
    if (by_toggle) {
      EXPECT_EQ(must(toggle_timer(db(), app(), clock_)), std::nullopt);
    } else {
      must(stop_timer(db(), app(), clock_));
    }
    EXPECT_EQ(sql_int("SELECT start FROM timer_sessions"), kNow);
    EXPECT_EQ(sql_int("SELECT end FROM timer_sessions"), kNow + 105);
  }
}

TEST_F(TimerCommandsTest, ToggleStartsWithTheLatestTagAndNoNoteThenStops) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int64_t, int64_t, std::string>> earlier;
    std::string tag;
  };
  const Case cases[] = {
      {"empty table", {}, ""},
      {"latest start wins, with its note dropped", {{10, 20, "old"}, {30, 40, "report"}}, "report"},
      {"an untagged latest session", {{10, 20, "old"}, {30, 40, ""}}, ""},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM timer_sessions");
    for (const auto& [start, end, tag] : c.earlier) add_session(start, end, tag, "'a note'");
    const size_t seen = events(kTimerChangedEvent).size();

    auto started = must(toggle_timer(db(), app(), clock_));
    ASSERT_TRUE(started) << c.name;
    EXPECT_EQ(started->tag, c.tag) << c.name;
    EXPECT_EQ(started->note, std::nullopt) << c.name;
    EXPECT_EQ(started->start, kNow) << c.name;
    EXPECT_EQ(running(), started) << c.name;
    EXPECT_EQ(events(kTimerChangedEvent).back(), json(running_timer_json(started))) << c.name;

    EXPECT_EQ(must(toggle_timer(db(), app(), clock_)), std::nullopt) << c.name;
    EXPECT_EQ(running(), std::nullopt) << c.name;
    EXPECT_EQ(events(kTimerChangedEvent).back(), nullptr) << c.name;
    EXPECT_EQ(events(kTimerChangedEvent).size(), seen + 2) << c.name;
  }
}

TEST_F(TimerCommandsTest, TooltipFollowsTagAndLanguage) {
  set("language", "ko");
  must(start_timer(db(), app(), "", std::nullopt, clock_));
  EXPECT_EQ(tooltip(), "Kestrowmark ⏱ 측정 중");
  must(stop_timer(db(), app(), clock_));
  set("language", "xx");  // not one of the nine: English
  must(start_timer(db(), app(), "report", std::nullopt, clock_));
  EXPECT_EQ(tooltip(), "Kestrowmark ⏱ report");
  sql("DELETE FROM settings WHERE key = 'language'");
  must(update_timer_session(db(), app(), running()->id, {.tag = ""}));
  EXPECT_EQ(tooltip(), "Kestrowmark ⏱ 計測中");
}

TEST_F(TimerCommandsTest, WithoutADatabaseTheTooltipIsJapaneseAndWithoutAnIconNothingBreaks) {
  app::App bare(events_, data_dir());
  auto icon = std::make_shared<platform::fake::FakeTrayIcon>();
  control::ControlContext without_db;
  without_db.app = &bare;
  without_db.tray_icon = icon;
  emit_timer_changed(without_db, RunningTimer{1, 2, "", std::nullopt});
  EXPECT_EQ(icon->tooltip(), "Kestrowmark ⏱ 計測中");
  app::App no_tray(events_, data_dir());
  control::ControlContext without_tray;
  without_tray.app = &no_tray;
  emit_timer_changed(without_tray, std::nullopt);
  EXPECT_EQ(events(kTimerChangedEvent).size(), 2u);
}

TEST_F(TimerCommandsTest, UpdateRulesAndTheirAnnouncements) {
  const int64_t id = must(start_timer(db(), app(), "t", std::nullopt, clock_));
  // An unknown id changes nothing and is still announced.
  must(update_timer_session(db(), app(), id + 1, {.start = 5, .end = 1}));
  EXPECT_EQ(events(kTimerChangedEvent).size(), 2u);
  EXPECT_EQ(events(kTimerChangedEvent).back()["id"], id);

  // A refused update announces nothing.
  auto refused = update_timer_session(db(), app(), id, {.end = kNow - 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(app_error_message(refused.error()), "終了時刻は開始時刻以降である必要があります");
  EXPECT_EQ(events(kTimerChangedEvent).size(), 2u);

  // An end closes the running session; an empty note is stored as text.
  must(update_timer_session(db(), app(), id, {.end = kNow, .note = ""}));
  EXPECT_EQ(running(), std::nullopt);
  EXPECT_EQ(events(kTimerChangedEvent).back(), nullptr);
  EXPECT_EQ(sql_text("SELECT note FROM timer_sessions"), "");
  EXPECT_EQ(tooltip(), "Kestrowmark");
}

TEST_F(TimerCommandsTest, DeletingTheOpenSessionAnnouncesNull) {
  const int64_t id = must(start_timer(db(), app(), "t", std::nullopt, clock_));
  must(delete_timer_session(db(), app(), id));
  must(delete_timer_session(db(), app(), id));
  EXPECT_EQ(events(kTimerChangedEvent),
            (std::vector<json>{events(kTimerChangedEvent)[0], nullptr, nullptr}));
  EXPECT_EQ(tooltip(), "Kestrowmark");
}

TEST_F(TimerCommandsTest, ListingByLogicalDay) {
  km::testing::ScopedTimeZone zone("UTC");
  const int64_t day = util::days_from_civil({2025, 3, 10}) * 86400 + 4 * 3600;  // 04:00
  add_session(day - 100, day + 100, "across the start");
  add_session(day - 200, day, "ended at the start");
  add_session(day + 500, day + 600, "inside");
  add_session(day + 86400 - 1, std::nullopt, "running");
  std::vector<std::string> tags;
  for (const auto& s : must(list_timer_sessions(db(), "2025-03-10"))) tags.push_back(s.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"across the start", "inside", "running"}));
  EXPECT_EQ(must(list_timer_sessions(db(), "2025-03-12")).size(), 1u);

  for (const char* bad : {"2025-13-01", "10/03/2025"}) {
    auto listed = list_timer_sessions(db(), bad);
    ASSERT_FALSE(listed);
    EXPECT_EQ(app_error_message(listed.error()), std::string("日付の形式が不正です: ") + bad);
  }
  EXPECT_TRUE(events(kTimerChangedEvent).empty());
}

TEST_F(TimerCommandsTest, TagSuggestionsAreExactAndNewestFirst) {
  add_session(10, 11, "work");
  add_session(20, 21, "Work");
  add_session(30, 31, "");
  add_session(40, 41, "work");
  EXPECT_EQ(must(get_tag_suggestions(db())), (std::vector<std::string>{"work", "Work"}));
}

TEST(TimerJson, MembersInTheOrderThePageReads) {
  EXPECT_EQ(running_timer_json(RunningTimer{1, 2, "t", std::nullopt}).dump(),
            R"({"id":1,"start":2,"tag":"t","note":null})");
  EXPECT_EQ(running_timer_json(std::nullopt).dump(), "null");
  EXPECT_EQ(timer_session_json({1, 2, std::nullopt, "", "n", 2}).dump(),
            R"({"id":1,"start":2,"end":null,"tag":"","note":"n","created_at":2})");
}

}  // namespace
}  // namespace km::commands
