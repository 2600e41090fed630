// Scheduler passes with a manual clock in a fixed time zone, a scripted report run and recorded
// notifications: the fire rule, retries, the notify-once rule, cancel, days without activity,
// stored reports and start-of-day changes; and the loop's first pass.
#include "reports/scheduler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "app/gen_state.h"
#include "platform/fake/notifications.h"
#include "storage/report_repo.h"
#include "support/app_fixture.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "util/time.h"

namespace km::reports {
namespace {

using km::testing::must;
using platform::fake::ShownNotification;

// Seconds of a wall-clock time in the test's zone.
int64_t local(int64_t year, unsigned month, unsigned day, int hour, int minute) {
  return *util::local_to_epoch({year, month, day}, hour * 3600 + minute * 60);
}

AppError failure(std::string text) { return {ErrorKind::GenerationFailed, std::move(text)}; }

class Scheduler : public km::testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    gen_ = std::make_shared<app::GenState>();
    set("language", "en");
    hooks_.clock = &clock_;
    hooks_.notifications = notifications_;
    hooks_.run_purges = [this](const app::App&, const util::Clock&) { ++purges_; };
    hooks_.run_report = [this](const app::App&,
                               const std::string& date) -> Result<storage::DailyReport> {
      runs_.push_back(date);
      if (results_.empty()) return storage::DailyReport{date, "# report", "m", 0};
      auto next = std::move(results_.front());
      results_.pop_front();
      return next;
    };
  }

  PassOutcome pass_at(int64_t secs) {
    clock_.set_secs(secs);
    return run_scheduler_pass(scheduler(), hooks_);
  }
  SchedulerContext scheduler() const { return {app_.get(), db_, gen_}; }
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& shown : notifications_->shown()) {
      EXPECT_EQ(shown.title, "Kestrowmark");
      out.push_back(shown.body);
    }
    return out;
  }
  std::optional<app::AutoFailure> auto_failure() {
    std::lock_guard lock(gen_->mutex);
    return gen_->last_auto_failure;
  }

  km::testing::ScopedTimeZone zone_{"Asia/Tokyo"};
  util::ManualClock clock_;
  std::shared_ptr<app::GenState> gen_;
  std::shared_ptr<platform::fake::FakeNotifications> notifications_ =
      std::make_shared<platform::fake::FakeNotifications>();
  SchedulerHooks hooks_;
  std::deque<Result<storage::DailyReport>> results_;
  std::vector<std::string> runs_;
  int purges_ = 0;
};

TEST_F(Scheduler, FiresOnceTheTimeIsReachedInTheLogicalDay) {
  struct Case {
    const char* schedule;
    const char* start_of_day;
    unsigned day;
    int hour, minute;
    const char* run;  // the date run, or "" for none
  };
  const Case cases[] = {
      {"22:00", "04:00", 14, 21, 59, ""},
      {"22:00", "04:00", 14, 22, 0, "2026-03-14"},
      {"22:00", "04:00", 14, 23, 30, "2026-03-14"},  // due for the rest of the day
      {"01:00", "04:00", 15, 0, 30, ""},
      {"01:00", "04:00", 15, 1, 0, "2026-03-14"},
      {"01:00", "04:00", 15, 4, 0, ""},
      {"04:00", "04:00", 15, 4, 0, "2026-03-15"},  // due from the start of the day
      {"07:30", "xx", 15, 7, 30, "2026-03-15"},    // unreadable boundary: 0
      {"7:5", "04:00", 15, 7, 5, "2026-03-15"},    // the stored text is read leniently
      {"soon", "04:00", 15, 12, 0, ""},
      {"null", "04:00", 15, 12, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.schedule << " " << c.start_of_day << " " << c.hour << ":" << c.minute);
    set("schedule", c.schedule);
    set("start_of_day", c.start_of_day);
    runs_.clear();
    pass_at(local(2026, 3, c.day, c.hour, c.minute));
    if (*c.run) {
      EXPECT_EQ(runs_, std::vector<std::string>{c.run});
    } else {
      EXPECT_TRUE(runs_.empty());
    }
  }
  // The purges run on every pass, with or without a schedule.
  EXPECT_EQ(purges_, static_cast<int>(std::size(cases)));
}

TEST_F(Scheduler, AMissingScheduleKeyMeansNone) {
  sql("DELETE FROM settings WHERE key = 'schedule'");
  EXPECT_EQ(pass_at(local(2026, 3, 15, 12, 0)), PassOutcome::NoSchedule);
  EXPECT_TRUE(runs_.empty());
}

TEST_F(Scheduler, FailureRetryAndNotificationSequence) {
  set("schedule", "22:00");
  const int64_t first = local(2026, 3, 14, 22, 0);
  results_ = {fail(failure("boom")), fail(failure("again")), fail(failure("third")),
              storage::DailyReport{"2026-03-14", "# r", "m", 0}};

  EXPECT_EQ(pass_at(first), PassOutcome::Ran);
  EXPECT_EQ(auto_failure(), (app::AutoFailure{"2026-03-14", first + 600}));
  const std::string failed =
      "Automatic report generation failed: " + app_error_message(failure("boom"));
  EXPECT_EQ(bodies(), std::vector<std::string>{failed});

  EXPECT_EQ(pass_at(first + 599), PassOutcome::WaitingForRetry);
  // The retry clears the record whatever its result; its failure is not told again.
  EXPECT_EQ(pass_at(first + 600), PassOutcome::Ran);
  EXPECT_EQ(auto_failure(), std::nullopt);
  EXPECT_EQ(bodies().size(), 1u);
  // The next pass is a new attempt, whose failure sets a new delay.
  const int64_t third = first + 660;
  EXPECT_EQ(pass_at(third), PassOutcome::Ran);
  EXPECT_EQ(auto_failure(), (app::AutoFailure{"2026-03-14", third + 600}));
  EXPECT_EQ(bodies().size(), 1u);

  EXPECT_EQ(pass_at(third + 600), PassOutcome::Ran);
  EXPECT_EQ(auto_failure(), std::nullopt);
  EXPECT_EQ(bodies(), (std::vector<std::string>{failed, "Daily report generated"}));
  EXPECT_EQ(runs_.size(), 4u);
}

TEST_F(Scheduler, SuccessIsToldInTheLanguageAfterEveryRun) {
  set("schedule", "09:00");
  set("language", "de");
  notifications_->set_failing(true);  // a refused notification changes nothing
  pass_at(local(2026, 3, 15, 9, 0));
  notifications_->set_failing(false);
  pass_at(local(2026, 3, 15, 9, 1));
  EXPECT_EQ(bodies(), std::vector<std::string>{"Tagesbericht erstellt"});
  EXPECT_EQ(runs_.size(), 2u);
}

TEST_F(Scheduler, ACancelledRunIsNotStartedAgainThatDay) {
  set("schedule", "09:00");
  results_ = {fail(AppError{ErrorKind::Cancelled, {}})};
  EXPECT_EQ(pass_at(local(2026, 3, 15, 9, 0)), PassOutcome::Ran);
  EXPECT_EQ(pass_at(local(2026, 3, 15, 9, 1)), PassOutcome::CancelledToday);
  EXPECT_EQ(pass_at(local(2026, 3, 16, 3, 59)), PassOutcome::CancelledToday);  // still the 15th
  EXPECT_EQ(runs_, std::vector<std::string>{"2026-03-15"});
  EXPECT_TRUE(bodies().empty());
  EXPECT_EQ(auto_failure(), std::nullopt);

  EXPECT_EQ(pass_at(local(2026, 3, 16, 9, 0)), PassOutcome::Ran);
  EXPECT_EQ(runs_.back(), "2026-03-16");
}

TEST_F(Scheduler, ADayWithoutActivityIsTriedAgainOnTheNextPass) {
  set("schedule", "04:00");
  results_ = {fail(AppError{ErrorKind::NoActivity, {}}), fail(AppError{ErrorKind::NoActivity, {}})};
  pass_at(local(2026, 3, 15, 4, 0));
  pass_at(local(2026, 3, 15, 4, 1));
  pass_at(local(2026, 3, 15, 4, 2));
  EXPECT_EQ(runs_.size(), 3u);
  EXPECT_EQ(bodies(), std::vector<std::string>{"Daily report generated"});
  EXPECT_EQ(auto_failure(), std::nullopt);
}

TEST_F(Scheduler, AStoredReportMeansNoRun) {
  set("schedule", "09:00");
  {
    auto guard = db().lock();
    must(storage::save_daily_report(guard.conn(), {"2026-03-15", "# mine", "m", 1}));
  }
  EXPECT_EQ(pass_at(local(2026, 3, 15, 9, 0)), PassOutcome::ReportExists);
  EXPECT_TRUE(runs_.empty());
}

TEST_F(Scheduler, AFailedReportLookupSkipsThePass) {
  set("schedule", "09:00");
  sql("DROP TABLE daily_reports");
  EXPECT_EQ(pass_at(local(2026, 3, 15, 9, 0)), PassOutcome::LookupFailed);
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(purges_, 1);
}

TEST_F(Scheduler, ARunningGenerationIsLeftAlone) {
  set("schedule", "09:00");
  {
    std::lock_guard lock(gen_->mutex);
    gen_->busy = true;
  }
  EXPECT_EQ(pass_at(local(2026, 3, 15, 9, 0)), PassOutcome::Busy);
  EXPECT_TRUE(runs_.empty());
  {
    std::lock_guard lock(gen_->mutex);
    gen_->busy = false;
  }
  // A run the user started between the busy test and the claim: no record, nothing told.
  results_ = {fail(AppError{ErrorKind::GenerationInProgress, {}})};
  EXPECT_EQ(pass_at(local(2026, 3, 15, 9, 1)), PassOutcome::Busy);
  EXPECT_EQ(auto_failure(), std::nullopt);
  EXPECT_TRUE(bodies().empty());
  EXPECT_EQ(pass_at(local(2026, 3, 15, 9, 2)), PassOutcome::Ran);
}

TEST_F(Scheduler, AStartOfDayChangeMovesTheTargetDate) {
  set("schedule", "03:15");
  {
    auto guard = db().lock();
    must(storage::save_daily_report(guard.conn(), {"2026-03-14", "# done", "m", 1}));
  }
  const int64_t now = local(2026, 3, 15, 3, 30);
  EXPECT_EQ(pass_at(now), PassOutcome::ReportExists);  // still the 14th at 03:30
  set("start_of_day", "03:00");
  EXPECT_EQ(pass_at(now), PassOutcome::Ran);
  EXPECT_EQ(runs_, std::vector<std::string>{"2026-03-15"});
}

TEST(SchedulerRules, ParseHhmmMinutes) {
  const std::pair<const char*, std::optional<int64_t>> cases[] = {
      {"07:30", 450},          {"+7:-5", 415},
      {"25:99", 1599},         {"7:5", 425},
      {"0730", std::nullopt},  {":30", std::nullopt},
      {"07:", std::nullopt},   {"07:30:00", std::nullopt},
      {" 7:30", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, minutes] : cases) EXPECT_EQ(parse_hhmm_minutes(text), minutes) << text;
}

TEST(SchedulerRules, NotificationTexts) {
  const Result<storage::DailyReport> ok = storage::DailyReport{};
  EXPECT_EQ(report_notification_text(ok, util::Lang::Ja), "日報を生成しました");
  EXPECT_EQ(report_notification_text(fail(AppError{ErrorKind::NoActivity, {}}), util::Lang::En),
            std::nullopt);
  EXPECT_EQ(report_notification_text(fail(AppError{ErrorKind::Cancelled, {}}), util::Lang::En),
            std::nullopt);
  const AppError timeout{ErrorKind::GenerationTimeout, {}};
  EXPECT_EQ(report_notification_text(fail(timeout), util::Lang::Fr),
            "Échec de la génération automatique du rapport: " + app_error_message(timeout));
}

TEST_F(Scheduler, TheLoopMakesItsFirstPassAtOnce) {
  set("schedule", "null");
  std::mutex mutex;
  std::condition_variable passed;
  int passes = 0;
  hooks_.clock = &util::system_clock();
  hooks_.run_purges = [&](const app::App&, const util::Clock&) {
    std::lock_guard lock(mutex);
    ++passes;
    passed.notify_all();
  };
  // The fixture owns the application; the task is waited for before it goes.
  auto task = must(start_scheduler(scheduler(), hooks_));
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(passed.wait_for(lock, std::chrono::seconds(30), [&] { return passes > 0; }));
  }
  task.abort();
  EXPECT_TRUE(task.wait_for(std::chrono::seconds(30)));
  EXPECT_GE(passes, 1);
}

}  // namespace
}  // namespace km::reports
