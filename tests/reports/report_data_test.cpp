// The report's day over every device or this one alone, and the run's settings snapshot.
#include "reports/report_data.h"

#include <gtest/gtest.h>

#include "reports/run_settings.h"
#include "support/activity_db.h"
#include "support/db_fixture.h"
#include "support/sample_day.h"
#include "support/temp_dir.h"
#include "views/printers.h"

namespace km::reports {
namespace {

using km::testing::ActivityDb;
using km::testing::afk_data;
using km::testing::must;
using km::testing::utc_secs;
using km::testing::window_data;
using views::build_day_view;
using views::DayView;
using views::InputTotals;
using views::KeyPairs;
using views::KeySeconds;
using views::read_view_settings;
using views::ViewSettings;

constexpr const char* kOwn = "ownpc";
using km::testing::kSampleDate;

using km::testing::sample_day_at;

KeyPairs keys(const std::vector<KeySeconds>& rows) {
  KeyPairs pairs;
  for (const auto& row : rows) pairs.emplace_back(row.key, row.seconds);
  return pairs;
}

class ReportData : public ::testing::Test {
 protected:
  ReportData() : zone_("UTC"), device_("COMPUTERNAME", kOwn) {}

  // A device that used `app` from `hour`:00 for `minutes`, present all the while.
  void device_use(const std::string& device, const std::string& app, int hour, int minutes,
                  const std::string& title = "t") {
    db_.add_device(device);
    db_.add_event(ActivityDb::window_bucket(device), sample_day_at(hour, 0),
                  sample_day_at(hour, minutes), window_data(app, title));
    db_.add_event(ActivityDb::afk_bucket(device), sample_day_at(hour, 0),
                  sample_day_at(hour, minutes), afk_data("not-afk"));
  }

  DayView all(const ViewSettings& settings = {}, int64_t now = 0) {
    return must(build_report_data(db_.conn(), kSampleDate, settings, now, false));
  }

  km::testing::ScopedTimeZone zone_;
  km::testing::ScopedEnv device_;
  ActivityDb db_;
};

TEST_F(ReportData, DevicesMergeTheirTimeAndNotesComeOnce) {
  db_.set_categories(
      R"([{"path":["Work"],"rules":[{"field":"app","match_type":"contains","value":"code"}],)"
      R"("color":"#111111","weight":2}])");
  device_use("apc", "code", 9, 10, "A");
  device_use(kOwn, "code", 11, 10, "B");
  device_use("bpc", "Browser", 13, 30);
  db_.add_note(sample_day_at(9, 0), "same start as an event", std::nullopt);
  db_.add_note(sample_day_at(12, 0), "later", std::nullopt);

  const DayView view = all();
  EXPECT_EQ(view.date, kSampleDate);
  EXPECT_EQ(view.total_active, 3000);
  EXPECT_EQ(view.total_span, 3000);
  EXPECT_EQ(view.event_count, 3);
  EXPECT_EQ(keys(view.by_app), (KeyPairs{{"Browser", 1800}, {"code", 1200}}));
  EXPECT_EQ(keys(view.by_category), (KeyPairs{{"未分類", 1800}, {"Work", 1200}}));
  EXPECT_EQ(view.by_category[1].color, "#111111");
  ASSERT_TRUE(view.score);
  EXPECT_FLOAT_EQ(*view.score, 2.0f);
  EXPECT_EQ(view.score_population_seconds, 1200);

  std::vector<std::pair<std::string, int64_t>> rows;
  for (const auto& item : view.items) rows.emplace_back(item.kind, item.start);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, int64_t>>{{"event", sample_day_at(9, 0)},
                                                                {"note", sample_day_at(9, 0)},
                                                                {"event", sample_day_at(11, 0)},
                                                                {"note", sample_day_at(12, 0)},
                                                                {"event", sample_day_at(13, 0)}}));
}

TEST_F(ReportData, OrderAndColoursOverDevices) {
  // Equal seconds: upper case sorts first. A key coloured differently on two devices keeps the
  // colour of the first device by bucket id, whichever category gave it.
  db_.set_categories(
      R"([{"path":["Tools"],"rules":[{"field":"app","match_type":"contains","value":"a"}],)"
      R"("color":"#AAAAAA"},{"path":["Tools"],"rules":[{"field":"app","match_type":"contains",)"
      R"("value":"X"}],"color":"#BBBBBB"}])");
  device_use("apc", "X", 9, 10);
  device_use("bpc", "a", 10, 10);
  const DayView view = all();
  EXPECT_EQ(keys(view.by_app), (KeyPairs{{"X", 600}, {"a", 600}}));
  EXPECT_EQ(view.by_category, (std::vector<KeySeconds>{{"Tools", 1200, "#BBBBBB"}}));
}

TEST_F(ReportData, WithoutAnyWindowBucketOnlyTheOwnRecordsRemain) {
  db_.set_setting("screenshot_enabled", "true");
  db_.add_note(sample_day_at(9, 0), "note", std::nullopt);
  db_.add_screenshot(sample_day_at(9, 5) * 1000, "app", "described");
  db_.add_screenshot(sample_day_at(9, 6) * 1000, "app", std::nullopt);
  db_.add_input_metric(sample_day_at(9, 0) * 1000, sample_day_at(9, 1) * 1000, 10, 2, 300);
  db_.add_timer(sample_day_at(9, 0), sample_day_at(9, 20), "");
  db_.add_timer(sample_day_at(10, 0), std::nullopt, "");

  const DayView view = all({"04:00", 0, true}, sample_day_at(10, 20));
  EXPECT_EQ(view.total_active, 0);
  EXPECT_TRUE(view.by_category.empty());
  EXPECT_TRUE(view.by_app.empty());
  EXPECT_FALSE(view.score);
  ASSERT_EQ(view.items.size(), 1u);
  EXPECT_EQ(view.items[0].body, "note");
  ASSERT_EQ(view.screenshots.size(), 1u);
  EXPECT_EQ(view.screenshots[0].analysis, "described");
  EXPECT_EQ(view.input, (InputTotals{10, 2, 300}));
  EXPECT_EQ(view.by_timer_tag, (std::vector<KeySeconds>{{"", 2400, std::nullopt}}));
  EXPECT_TRUE(view.buckets.empty());

  EXPECT_TRUE(all({"04:00", 0, false}).screenshots.empty());
}

TEST_F(ReportData, ThisDeviceIsThePlainDayView) {
  device_use("apc", "code", 9, 10);
  device_use(kOwn, "mail", 11, 10);
  const DayView own = must(build_report_data(db_.conn(), kSampleDate, {}, 0, true));
  EXPECT_EQ(keys(own.by_app), (KeyPairs{{"mail", 600}}));
  EXPECT_FALSE(own.input);
}

TEST_F(ReportData, OnlyThisDeviceRecordedGivesItsOwnTimeline) {
  device_use(kOwn, "mail", 9, 10);
  db_.add_event(ActivityDb::window_bucket(kOwn), sample_day_at(11, 0), sample_day_at(11, 10),
                window_data("code", "t"));
  db_.add_note(sample_day_at(9, 0), "with the first event", std::nullopt);
  db_.add_note(sample_day_at(10, 0), "between", std::nullopt);
  const DayView merged = all();
  const DayView own = must(build_day_view(db_.conn(), kSampleDate, {}, false, 0));
  EXPECT_EQ(merged.items, own.items);
  EXPECT_EQ(merged.items.size(), 4u);
  EXPECT_EQ(merged.items[1].kind, "note");
}

TEST_F(ReportData, ErrorsEndTheCall) {
  EXPECT_EQ(build_report_data(db_.conn(), "2024-13-01", {}, 0, false).error().kind,
            ErrorKind::Other);
  db_.set_categories("{");
  EXPECT_FALSE(build_report_data(db_.conn(), kSampleDate, {}, 0, false));
}

TEST_F(ReportData, RunAndViewSettingsReadPastAnUnreadableCategoryList) {
  db_.set_setting("categories", "[{\"a\":");
  db_.set_setting("start_of_day", "06:00");
  EXPECT_EQ(must(read_report_settings(db_.conn())).start_of_day, "06:00");
  EXPECT_EQ(must(read_view_settings(db_.conn())).start_of_day, "06:00");
}

TEST_F(ReportData, RunSettingsSnapshot) {
  for (const char* key : {"llm_model", "start_of_day", "min_event_duration", "screenshot_enabled",
                          "report_config", "language"}) {
    db_.delete_setting(key);
  }
  EXPECT_EQ(must(read_report_settings(db_.conn())), ReportRunSettings{});
  EXPECT_EQ(ReportRunSettings{}.llm_model, "qwen3-vl:2b");
  EXPECT_EQ(ReportRunSettings{}.language, "ja");

  const std::pair<const char*, int64_t> durations[] = {
      {"30", 30}, {"+30", 30}, {"-5", -5}, {" 30", 0},
      {"30s", 0}, {"", 0},     {"-", 0},   {"9223372036854775808", 0}};
  for (auto [text, value] : durations) {
    db_.set_setting("min_event_duration", text);
    EXPECT_EQ(must(read_report_settings(db_.conn())).min_event_duration, value) << text;
  }
  for (auto [text, value] : {std::pair{"true", true}, {"TRUE", false}, {"1", false}}) {
    db_.set_setting("screenshot_enabled", text);
    EXPECT_EQ(must(read_report_settings(db_.conn())).screenshot_enabled, value) << text;
  }

  const char* unreadable[] = {
      "{}",
      (R"({"preset":"Standard","purpose":"record","purpose_instruction":"","sections":[],)"
       R"("custom_instructions":""})"),
      "not json"};
  db_.set_setting("language", "en");
  for (const char* text : unreadable) {
    db_.set_setting("report_config", text);
    const auto settings = must(read_report_settings(db_.conn()));
    EXPECT_EQ(settings.report_config, model::default_report_config()) << text;
    EXPECT_EQ(settings.report_config.sections.front().title, "今日の流れ");
  }
  db_.set_setting("report_config",
                  R"({"preset":"detailed","purpose":"report","purpose_instruction":"",)"
                  R"("sections":[{"title":"T","instruction":"","x":1}],)"
                  R"("custom_instructions":"","extra":true})");
  const auto settings = must(read_report_settings(db_.conn()));
  EXPECT_EQ(settings.report_config.preset, model::Preset::Detailed);
  EXPECT_EQ(settings.report_config.sections.size(), 1u);
  EXPECT_EQ(settings.language, "en");
}

}  // namespace
}  // namespace km::reports
