#include "model/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/db.h"
#include "model/database.h"
#include "model/settings_json.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace km::model {
namespace {

using km::testing::must;

// The JSON form of a record read from an empty settings table.
constexpr std::string_view kDefaultSettingsJson =
    R"({"recording_enabled":false,"autostart":true,"categories":[],"start_of_day":"04:00",)"
    R"("min_event_duration":0,"llm_model":"qwen3-vl:2b","collect_interval":5,"afk_timeout":180,)"
    R"("exclude_apps":[],"exclude_rules":[],"log_retention_enabled":false,"log_retention_days":60,)"
    R"("screenshot_enabled":false,"screenshot_interval":60,"screenshot_scope":"active_window",)"
    R"("screenshot_retention_days":14,"report_config":{"preset":"standard","purpose":"record",)"
    R"("purpose_instruction":"","sections":[{"title":"今日の流れ","instruction":""},)"
    R"({"title":"取り組んだこと","instruction":""},{"title":"所見","instruction":""}],)"
    R"("custom_instructions":""},"language":"ja","web_capture_enabled":true,)"
    R"("web_capture_url_path":false,"stopwatch_hotkey":"Control+Shift+S",)"
    R"("onboarding_completed":false,"update_check_enabled":true})";

class SettingsTest : public km::testing::DataDirTest {
 protected:
  // The schema with an empty settings table: nothing seeded.
  void SetUp() override {
    conn_ = must(sqlite::Connection::open(data_dir() / "settings.db"));
    must(storage::run_schema_migrations(conn_));
  }
  void put(const std::string& key, const std::string& value) {
    must(storage::set_setting(conn_, key, value));
  }
  std::optional<std::string> get(const std::string& key) {
    return must(storage::get_setting(conn_, key));
  }
  std::unordered_map<std::string, std::string> table() {
    return must(storage::all_settings(conn_));
  }

  sqlite::Connection conn_;
};

TEST_F(SettingsTest, EmptyTableLoadsEveryDefault) {
  const Settings settings = must(load_settings(conn_));
  EXPECT_EQ(settings, Settings{});
  EXPECT_EQ(must(settings_to_json(settings)), kDefaultSettingsJson);
}

TEST_F(SettingsTest, JsonFormKeepsMemberOrderAndValueForms) {
  put("recording_enabled", "true");
  put("categories", R"({"b":[1,2.5,{"z":null,"a":"x"}],"a":true})");
  put("min_event_duration", "-7");
  put("exclude_apps", R"(["a\"b","c"])");
  put("exclude_rules", R"([["title","regex","^x"]])");
  put("report_config", R"(["concise","custom","p",[],"c"])");
  put("language", "xx");
  const std::string json = must(settings_to_json(must(load_settings(conn_))));
  EXPECT_EQ(
      json.substr(0, 123),
      R"({"recording_enabled":true,"autostart":true,"categories":{"a":true,"b":[1,2.5,{"a":"x","z":null}]},"start_of_day":"04:00","m)");
  EXPECT_NE(json.find(R"("min_event_duration":-7,)"), std::string::npos);
  EXPECT_NE(json.find(R"("exclude_apps":["a\"b","c"],"exclude_rules":[{"field":"title",)"
                      R"("match_type":"regex","value":"^x","ignore_case":true}],)"),
            std::string::npos);
  EXPECT_NE(json.find(R"("report_config":{"preset":"concise","purpose":"custom",)"
                      R"("purpose_instruction":"p","sections":[],"custom_instructions":"c"},)"
                      R"("language":"xx",)"),
            std::string::npos);
}

// The storage layer announces writes of the record's keys by a list of its own (it cannot see the
// record): the two must name the same keys.
TEST(ShownSettingKeys, AreTheMembersOfTheSettingsRecord) {
  const util::Json record = settings_to_value(Settings{});
  std::vector<std::string> members;
  for (auto member = record.begin(); member != record.end(); ++member) {
    members.push_back(member.key());
  }
  std::vector<std::string> shown(storage::shown_setting_keys().begin(),
                                 storage::shown_setting_keys().end());
  EXPECT_EQ(shown, members);
}

TEST_F(SettingsTest, StoredTextsFallBackAndClampByKey) {
  struct Case {
    std::string key;
    std::string text;
    std::function<int64_t(const Settings&)> field;
    int64_t expected;
  };
  auto min_event = [](const Settings& s) { return s.min_event_duration; };
  auto collect = [](const Settings& s) { return s.collect_interval; };
  auto interval = [](const Settings& s) { return s.screenshot_interval; };
  auto retention = [](const Settings& s) { return s.screenshot_retention_days; };
  auto log_days = [](const Settings& s) { return s.log_retention_days; };
  auto autostart = [](const Settings& s) { return int64_t{s.autostart}; };
  auto web = [](const Settings& s) { return int64_t{s.web_capture_enabled}; };
  const Case cases[] = {
      {"min_event_duration", "30", min_event, 30},
      {"min_event_duration", "+30", min_event, 30},
      {"min_event_duration", "-5", min_event, -5},
      {"min_event_duration", " 30", min_event, 0},
      {"min_event_duration", "30s", min_event, 0},
      {"min_event_duration", "", min_event, 0},
      {"min_event_duration", "-", min_event, 0},
      {"min_event_duration", "1.5", min_event, 0},
      {"min_event_duration", "9223372036854775808", min_event, 0},
      {"min_event_duration", "-9223372036854775808", min_event, INT64_MIN},
      {"collect_interval", "0", collect, 0},
      {"collect_interval", "-3", collect, -3},
      {"collect_interval", "x", collect, 5},
      {"screenshot_interval", "3", interval, 5},
      {"screenshot_interval", "0", interval, 5},
      {"screenshot_interval", "-10", interval, 5},
      {"screenshot_interval", "abc", interval, 60},
      {"screenshot_interval", "", interval, 60},
      {"screenshot_interval", "90", interval, 90},
      {"screenshot_retention_days", "0", retention, 1},
      {"screenshot_retention_days", "bad", retention, 14},
      {"log_retention_days", "-1", log_days, -1},
      {"autostart", "True", autostart, 0},
      {"autostart", "1", autostart, 0},
      {"autostart", "true", autostart, 1},
      {"web_capture_enabled", "", web, 0},
  };
  for (const auto& c : cases) {
    put(c.key, c.text);
    EXPECT_EQ(c.field(must(load_settings(conn_))), c.expected) << c.key << "=" << c.text;
    must(storage::delete_setting(conn_, c.key));
  }
}

TEST_F(SettingsTest, UnreadableListsFailTheReadAndABadReportConfigFallsBack) {
  for (const char* key : {"categories", "exclude_apps", "exclude_rules"}) {
    put(key, "[{\"a\":");
    auto settings = load_settings(conn_);
    ASSERT_FALSE(settings) << key;
    EXPECT_EQ(settings.error().kind, ErrorKind::Serialization) << key;
    must(storage::delete_setting(conn_, key));
  }
  put("exclude_apps", "[1]");
  EXPECT_FALSE(load_settings(conn_));
  must(storage::delete_setting(conn_, "exclude_apps"));

  put("categories", R"({"not":"a list"})");
  EXPECT_EQ(must(load_settings(conn_)).categories, nlohmann::json::parse(R"({"not":"a list"})"));

  put("language", "en");
  for (const char* bad : {"not json", "{}", R"({"preset":"Standard"})"}) {
    km::testing::LogCapture log;
    put("report_config", bad);
    EXPECT_EQ(must(load_settings(conn_)).report_config, default_report_config()) << bad;
    auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << bad;
    EXPECT_EQ(records[0].level, log::Level::Warn);
    EXPECT_EQ(records[0].target, "km::services::settings");
    EXPECT_TRUE(
        records[0].text.starts_with("report_config のパースに失敗。既定にフォールバック: "));
  }
}

TEST_F(SettingsTest, WholeRecordReadsShareOneRecordAndTextUntilTheTableChanges) {
  put("language", "en");
  const SharedSettings first = must(load_shared_settings(conn_));
  const auto first_text = must(load_settings_json(conn_));
  // Unchanged table: the same record and text, not copies of them.
  EXPECT_EQ(must(load_shared_settings(conn_)).get(), first.get());
  EXPECT_EQ(must(load_settings_json(conn_)).get(), first_text.get());
  EXPECT_EQ(*first_text, must(settings_to_json(*first)));
  EXPECT_EQ(must(load_settings(conn_)), *first);
  // A write that leaves the texts as they were keeps both.
  put("language", "en");
  EXPECT_EQ(must(load_shared_settings(conn_)).get(), first.get());
  EXPECT_EQ(must(load_settings_json(conn_)).get(), first_text.get());

  // A change decodes a new record; the holder of the old one keeps it as it was.
  put("language", "de");
  const SharedSettings second = must(load_shared_settings(conn_));
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(second->language, "de");
  EXPECT_EQ(first->language, "en");
  EXPECT_EQ(*must(load_settings_json(conn_)), must(settings_to_json(*second)));

  put("exclude_rules", "{");
  EXPECT_EQ(load_shared_settings(conn_).error().kind, ErrorKind::Serialization);
  EXPECT_EQ(load_settings_json(conn_).error().kind, ErrorKind::Serialization);
}

TEST_F(SettingsTest, LenientDecodingKeepsTheDefaultOfAnUnreadableList) {
  const std::pair<const char*, const char*> unreadable[] = {
      {"categories", "[{\"a\":"},
      {"exclude_apps", "[1]"},
      {"exclude_rules", R"([{"field":"app"}])"},
  };
  put("afk_timeout", "42");
  Settings expected;
  expected.afk_timeout = 42;
  for (auto [key, text] : unreadable) {
    put(key, text);
    EXPECT_FALSE(decode_settings(table(), SettingsDecoding::Strict)) << key;
    EXPECT_EQ(must(decode_settings(table(), SettingsDecoding::Lenient)), expected) << key;
    must(storage::delete_setting(conn_, key));
  }
  km::testing::LogCapture log;
  put("report_config", "not json");
  EXPECT_EQ(must(decode_settings(table(), SettingsDecoding::Lenient)).report_config,
            default_report_config());
  EXPECT_TRUE(log.records().empty()) << "only the strict read warns";
}

TEST(SettingsPatchJson, DecodesObjectsAndArrays) {
  struct Case {
    std::string text;
    SettingsPatch patch;
  };
  SettingsPatch collect;
  collect.collect_interval = -3;
  SettingsPatch mixed;
  mixed.autostart = false;
  mixed.start_of_day = " 5:00 ";
  mixed.min_event_duration = INT64_MIN;
  mixed.exclude_apps = std::vector<std::string>{"a"};
  mixed.exclude_rules =
      std::vector<ExcludeRule>{{ExcludeField::Any, MatchType::Contains, "x", true}};
  mixed.report_config = default_report_config();
  mixed.categories = std::vector<CategoryDef>{{{"W"}, {}, "#000000", 0}};
  SettingsPatch last;
  last.update_check_enabled = false;
  const std::string nulls = [] {
    std::string list = "[";
    for (int i = 0; i < 22; ++i) list += i ? ",null" : "null";
    return list + "]";
  }();
  const Case cases[] = {
      {"{}", {}},
      {R"({"recording_enabled":true,"Autostart":true,"future":[1]})", {}},
      {R"({"collect_interval":null})", {}},
      {R"({"collect_interval":-3})", collect},
      {std::string(R"({"autostart":false,"start_of_day":" 5:00 ",)") +
           R"("min_event_duration":-9223372036854775808,"exclude_apps":["a"],)" +
           R"("exclude_rules":[{"field":"any","match_type":"contains","value":"x"}],)" +
           R"("report_config":)" + std::string(storage::kDefaultReportConfig) +
           R"(,"categories":[{"path":["W"],"rules":[],"color":"#000000"}]})",
       mixed},
      {nulls, {}},
      {nulls.substr(0, nulls.size() - 5) + "false]", last},
  };
  for (const auto& c : cases) {
    auto patch = parse_settings_patch(c.text);
    ASSERT_TRUE(patch) << c.text << ": " << patch.error().detail;
    EXPECT_EQ(*patch, c.patch) << c.text;
    EXPECT_EQ(must(deserialize_settings_patch(nlohmann::json::parse(c.text))), c.patch);
  }
}

TEST(SettingsPatchJson, RefusesValuesOfTheWrongKind) {
  const std::string nulls21 = [] {
    std::string list = "[";
    for (int i = 0; i < 21; ++i) list += i ? ",null" : "null";
    return list + "]";
  }();
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"null", "invalid type: null, expected struct SettingsPatch"},
      {"7", "invalid type: integer `7`, expected struct SettingsPatch"},
      {R"({"collect_interval":"10"})", "invalid type: string \"10\", expected i64"},
      {R"({"collect_interval":10.0})", "invalid type: floating point `10.0`, expected i64"},
      {R"({"collect_interval":1e1})", "invalid type: floating point `10.0`, expected i64"},
      {R"({"collect_interval":true})", "invalid type: boolean `true`, expected i64"},
      {R"({"afk_timeout":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"autostart":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"autostart":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"language":5})", "invalid type: integer `5`, expected a string"},
      {R"({"exclude_apps":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"exclude_apps":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"exclude_rules":[{"field":"combined","match_type":"regex","value":"x"}]})",
       "unknown variant `combined`, expected one of `app`, `title`, `domain`, `any`"},
      {R"({"report_config":{"preset":"standard"}})", "missing field `purpose`"},
      {R"({"categories":42})", "invalid type: integer `42`, expected a sequence"},
      {R"({"categories":[{"path":["a"],"rules":[]}]})", "missing field `color`"},
      {nulls21, "invalid length 21, expected struct SettingsPatch with 22 elements"},
      {"[" + nulls21.substr(1, nulls21.size() - 2) + ",null,null]",
       "invalid length 23, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto patch = deserialize_settings_patch(nlohmann::json::parse(c.text));
    ASSERT_FALSE(patch) << c.text;
    EXPECT_EQ(patch.error(), AppError::serialization(c.message)) << c.text;
  }
  auto twice = parse_settings_patch(R"({"language":"en","language":"ja"})");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().detail, "duplicate field `language`");
}

TEST_F(SettingsTest, SaveWritesPresentFieldsInTheirStoredForms) {
  SettingsPatch patch;
  patch.autostart = false;
  patch.collect_interval = -5;
  patch.afk_timeout = -1;
  patch.screenshot_interval = 1;
  patch.stopwatch_hotkey = "  Alt+K ";
  patch.exclude_apps = std::vector<std::string>{"日本\"x"};
  patch.exclude_rules =
      std::vector<ExcludeRule>{{ExcludeField::App, MatchType::Regex, " a ", false}};
  patch.categories = std::vector<CategoryDef>{{{"W"}, {}, "#000000", std::nullopt}};
  patch.report_config =
      ReportConfig{Preset::Concise, Purpose::Report, "", {{" T\r ", ""}, {"", "x"}}, "\u200Bc"};
  patch.language = "fr";
  must(save_settings(conn_, patch));
  const auto stored = table();
  EXPECT_EQ(stored.size(), 10u);
  EXPECT_EQ(stored.at("autostart"), "false");
  EXPECT_EQ(stored.at("collect_interval"), "1");
  EXPECT_EQ(stored.at("afk_timeout"), "-1");
  EXPECT_EQ(stored.at("screenshot_interval"), "1");
  EXPECT_EQ(stored.at("stopwatch_hotkey"), "  Alt+K ");
  EXPECT_EQ(stored.at("exclude_apps"), "[\"日本\\\"x\"]");
  EXPECT_EQ(stored.at("exclude_rules"),
            R"([{"field":"app","match_type":"regex","value":" a ","ignore_case":false}])");
  EXPECT_EQ(stored.at("categories"),
            R"([{"path":["W"],"rules":[],"color":"#000000","weight":null}])");
  EXPECT_EQ(stored.at("report_config"),
            R"({"preset":"concise","purpose":"report","purpose_instruction":"",)"
            R"("sections":[{"title":"T","instruction":""}],"custom_instructions":"c"})");
  EXPECT_EQ(stored.at("language"), "fr");
  EXPECT_EQ(must(load_settings(conn_)).screenshot_interval, 5);

  SettingsPatch seven;
  seven.collect_interval = 7;
  must(save_settings(conn_, seven));
  EXPECT_EQ(get("collect_interval"), "7");
  must(save_settings(conn_, {}));
  EXPECT_EQ(table(), ([&] {
              auto expected = stored;
              expected["collect_interval"] = "7";
              return expected;
            }()));
}

TEST_F(SettingsTest, SaveIsAllOrNothing) {
  put("autostart", "true");
  put("language", "ja");
  auto patch_with = [](std::function<void(SettingsPatch&)> bad) {
    SettingsPatch patch;
    patch.autostart = false;
    patch.min_event_duration = 9;
    patch.update_check_enabled = false;
    bad(patch);
    return patch;
  };
  struct Case {
    std::string name;
    SettingsPatch patch;
    std::string message;
  };
  const Case cases[] = {
      {"language", patch_with([](auto& p) { p.language = "JA"; }), "不正な言語コードです: JA"},
      {"unlisted language", patch_with([](auto& p) { p.language = "nl"; }),
       "不正な言語コードです: nl"},
      {"start of day", patch_with([](auto& p) { p.start_of_day = "4"; }),
       "時刻の形式が不正です: 4"},
      {"start of day range", patch_with([](auto& p) { p.start_of_day = "24:00"; }),
       "時刻の形式が不正です: 24:00"},
      {"exclude rule", patch_with([](auto& p) {
         p.exclude_rules =
             std::vector<ExcludeRule>{{ExcludeField::App, MatchType::Regex, "(", true}};
       }),
       "正規表現が不正です: ("},
      {"category", patch_with([](auto& p) {
         p.categories = std::vector<CategoryDef>{{{"未分類"}, {}, "#000000", 0}};
       }),
       "「未分類」は未分類用の予約名のためカテゴリ名に使えません"},
      {"category weight", patch_with([](auto& p) {
         p.categories = std::vector<CategoryDef>{{{"a"}, {}, "#000000", 5}};
       }),
       "生産性の重みは -2〜+2 で指定してください（不正値: 5）"},
  };
  const auto before = table();
  for (const auto& c : cases) {
    auto saved = save_settings(conn_, c.patch);
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), AppError::other(c.message)) << c.name;
    EXPECT_EQ(table(), before) << c.name;
  }

  // A write that fails inside the transaction takes the earlier ones back with it.
  must(conn_.execute(
      "CREATE TRIGGER refuse_key BEFORE INSERT ON settings WHEN NEW.key = 'update_check_enabled' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto saved = save_settings(conn_, patch_with([](auto&) {}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::Db);
  EXPECT_EQ(table(), before);
  EXPECT_FALSE(conn_.in_transaction());
}

TEST_F(SettingsTest, CurrentLanguageFallbacks) {
  auto db = std::make_shared<app::Db>(std::move(conn_));
  EXPECT_EQ(current_language(nullptr), util::Lang::Ja);

  auto set = [&](const char* key, const char* value) {
    auto guard = db->lock();
    must(storage::set_setting(guard.conn(), key, value));
  };
  EXPECT_EQ(current_language(db.get()), util::Lang::Ja);
  struct Case {
    const char* code;
    util::Lang lang;
  };
  for (const Case& c : {Case{"fr", util::Lang::Fr}, Case{"KO", util::Lang::Ko},
                        Case{"xx", util::Lang::En}, Case{"", util::Lang::En}}) {
    set("language", c.code);
    EXPECT_EQ(current_language(db.get()), c.lang) << c.code;
  }
  set("exclude_rules", "[");
  EXPECT_EQ(current_language(db.get()), util::Lang::Ja);
}

TEST(SecsUntilDayStart, CountsToTheNextStartAtLeastAMinuteAhead) {
  struct Case {
    int64_t now;  // seconds since local midnight
    const char* start;
    int64_t secs;
  };
  const Case cases[] = {
      {3 * 3600 + 59 * 60 + 30, "04:00", 86430},
      {3 * 3600 + 59 * 60, "04:00", 60},
      {5 * 3600, "04:00", 82800},
      {4 * 3600, "04:00", 86400},
      {0, "00:00", 86400},
      {23 * 3600 + 59 * 60 + 59, "00:00", 1},
      {0, "25:00", 90000},
      {0, "+4:-30", 12600},
      {0, "0400", 60},
      {0, "", 60},
      {0, "4:", 60},
      {0, " 4:00", 60},
      {0, "9223372036854775807:0", INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(secs_until_day_start({util::CivilDate{2026, 3, 1}, c.now}, c.start), c.secs)
        << c.start << " at " << c.now;
  }
}

TEST_F(SettingsTest, AnalyticsScopeIsThisDeviceOnlyWhenExact) {
  EXPECT_FALSE(must(analytics_scope_is_this_device(conn_)));
  for (const auto& [text, expected] :
       std::vector<std::pair<std::string, bool>>{{"this_device", true},
                                                 {"THIS_DEVICE", false},
                                                 {"all", false},
                                                 {"this_device ", false}}) {
    put("analytics_scope", text);
    EXPECT_EQ(must(analytics_scope_is_this_device(conn_)), expected) << text;
  }
}

}  // namespace
}  // namespace km::model
