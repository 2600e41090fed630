#include "collectors/collector_settings.h"

#include <gtest/gtest.h>

#include "model/database.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::collectors {
namespace {

using km::testing::must;

class CollectorSettingsTest : public km::testing::DataDirTest {
 protected:
  void SetUp() override { conn_ = must(model::open_database(data_dir())); }
  void set(const char* key, const char* value) { must(storage::set_setting(conn_, key, value)); }
  void unset(const char* key) { must(storage::delete_setting(conn_, key)); }
  sqlite::Connection conn_;
};

TEST_F(CollectorSettingsTest, NumbersFallBackWhenTheyDoNotParse) {
  struct Case {
    const char* text;  // nullptr: the key is missing
    uint32_t interval;
    uint32_t afk;
  } cases[] = {
      {"7", 7, 7},
      {"+7", 7, 7},
      {"0", 5, 0},
      {"abc", 5, 180},
      {" 7", 5, 180},
      {"-7", 5, 180},
      {"7 ", 5, 180},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 5, 180},
      {"", 5, 180},
      {"++7", 5, 180},
      {nullptr, 5, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(missing)");
    if (c.text) {
      set("collect_interval", c.text);
      set("afk_timeout", c.text);
    } else {
      unset("collect_interval");
      unset("afk_timeout");
    }
    auto s = must(collector_settings(conn_));
    EXPECT_EQ(s.collect_interval, c.interval);
    EXPECT_EQ(s.afk_timeout, c.afk);
  }
}

TEST_F(CollectorSettingsTest, ScreenshotIntervalIsAtLeastFiveSeconds) {
  struct Case {
    const char* text;
    int64_t interval;
  } cases[] = {{"2", 5},
               {"-10", 5},
               {"+30", 30},
               {"letters", 60},
               {"-9223372036854775808", 5},
               {"9223372036854775808", 60},
               {"600", 600}};
  for (const auto& c : cases) {
    set("screenshot_interval", c.text);
    EXPECT_EQ(must(collector_settings(conn_)).screenshot_interval, c.interval) << c.text;
  }
}

TEST_F(CollectorSettingsTest, FlagsTextsAndRules) {
  auto seeded = must(collector_settings(conn_));
  EXPECT_FALSE(seeded.screenshot_enabled);
  EXPECT_TRUE(seeded.web_capture_enabled);
  EXPECT_FALSE(seeded.web_capture_url_path);
  EXPECT_EQ(seeded.screenshot_scope, "active_window");
  EXPECT_EQ(seeded.start_of_day, "04:00");
  EXPECT_TRUE(seeded.exclude_rules.empty());

  set("screenshot_enabled", "TRUE");
  set("web_capture_enabled", "yes");
  set("web_capture_url_path", "true");
  set("screenshot_scope", "all_monitors");
  set("exclude_rules", R"([{"field":"app","match_type":"contains","value":"slack"}])");
  auto s = must(collector_settings(conn_));
  EXPECT_FALSE(s.screenshot_enabled) << "only the exact text true";
  EXPECT_FALSE(s.web_capture_enabled);
  EXPECT_TRUE(s.web_capture_url_path);
  EXPECT_EQ(s.screenshot_scope, "all_monitors");
  ASSERT_EQ(s.exclude_rules.size(), 1u);
  EXPECT_EQ(s.exclude_rules[0].value, "slack");

  unset("web_capture_enabled");
  set("exclude_rules", "[not json");
  s = must(collector_settings(conn_));
  EXPECT_TRUE(s.web_capture_enabled) << "a missing key means on";
  EXPECT_TRUE(s.exclude_rules.empty());
}

TEST_F(CollectorSettingsTest, AgreesWithTheTypedSettingsAndReadsPastAnUnreadableList) {
  set("collect_interval", "9");
  set("afk_timeout", "0");
  set("screenshot_enabled", "true");
  set("screenshot_interval", "3");
  set("start_of_day", "05:30");
  set("exclude_rules", R"([{"field":"title","match_type":"regex","value":"^x"}])");
  const CollectorSettings typed = collector_settings_of(must(model::load_settings(conn_)));
  EXPECT_EQ(must(collector_settings(conn_)), typed);

  // The typed read fails on these; the collector keeps recording with what it can read.
  set("categories", "[{\"a\":");
  set("exclude_apps", "[1]");
  ASSERT_FALSE(model::load_settings(conn_));
  const CollectorSettings s = must(collector_settings(conn_));
  EXPECT_EQ(s, typed);
  EXPECT_EQ(s.collect_interval, 9u);
  EXPECT_EQ(s.afk_timeout, 0u);
  EXPECT_EQ(s.screenshot_interval, 5);
  EXPECT_EQ(s.start_of_day, "05:30");
  ASSERT_EQ(s.exclude_rules.size(), 1u);
}

TEST_F(CollectorSettingsTest, RecordingFlag) {
  EXPECT_EQ(read_recording_enabled(conn_), false);
  set("recording_enabled", "true");
  EXPECT_EQ(read_recording_enabled(conn_), true);
  unset("recording_enabled");
  EXPECT_EQ(read_recording_enabled(conn_), false);
}

}  // namespace
}  // namespace km::collectors
