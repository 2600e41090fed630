#include "model/database.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "storage/range_purge.h"
#include "storage/screenshot_repo.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::storage {
namespace {

using km::testing::must;
using km::testing::query_int;
using km::testing::query_text;
namespace fs = std::filesystem;

class DatabaseTest : public km::testing::DataDirTest {
 protected:
  void SetUp() override {
    // A fixed system language, so that the seeded language is known.
    language_ = std::make_unique<km::testing::ScopedEnv>("LANGUAGE", "de_DE");
  }

  sqlite::Connection open() { return must(model::open_database(data_dir())); }

  // A file built by an older program: the given schema versions applied, nothing seeded.
  sqlite::Connection open_at_version(int version) {
    auto conn = must(sqlite::Connection::open(data_dir() / kDatabaseFileName));
    for (int v = 1; v <= version; ++v) must(conn.execute(schema_migrations()[v - 1]));
    must(conn.execute("PRAGMA user_version = " + std::to_string(version)));
    return conn;
  }

  std::unique_ptr<km::testing::ScopedEnv> language_;
};

TEST_F(DatabaseTest, NewFolderGetsFilesSchemaDefaultsLanguageAndFlag) {
  auto conn = open();
  EXPECT_TRUE(fs::is_directory(data_dir() / "reports"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "screenshots"));
  EXPECT_TRUE(fs::is_regular_file(data_dir() / "kestrowmark.db"));
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 6);
  EXPECT_EQ(query_int(conn, "PRAGMA foreign_keys"), 1);

  auto settings = must(all_settings(conn));
  for (const auto& row : default_settings())
    EXPECT_EQ(settings.at(std::string(row.key)), row.value);
  EXPECT_EQ(default_settings().size(), 20u);
  EXPECT_EQ(settings.at("language"), "de");
  EXPECT_EQ(settings.at("llm_model_key_migrated"), "true");
  EXPECT_EQ(settings.at("report_config"), kDefaultReportConfig);

  for (const char* table :
       {"buckets", "events", "manual_notes", "daily_reports", "settings", "screenshots",
        "input_metrics", "timer_sessions", "report_generation_errors"}) {
    EXPECT_EQ(query_int(conn, std::string("SELECT count(*) FROM sqlite_master WHERE name = '") +
                                  table + "'"),
              1)
        << table;
  }
}

TEST_F(DatabaseTest, ScreenshotNamesThatAreNotUtf8AreRepairedOnceSoTheDayCanBeDeleted) {
  {
    auto old = open_at_version(6);
    must(old.execute(
        "INSERT INTO screenshots (captured_at, path, scope, monitor, app, title) VALUES "
        "(1000000, 'screenshots/d/1.webp', 'active_window', NULL, CAST(x'636166E9' AS TEXT), "
        "'Menu')"));
  }
  auto conn = open();
  EXPECT_EQ(must(get_setting(conn, "screenshot_texts_repaired")), "true");
  auto rows = must(screenshots_before(conn, 2000000));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].app, "caf\xEF\xBF\xBD");
  must(delete_range(conn, data_dir(), 0, 2000, false));
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM screenshots"), 0);
}

TEST_F(DatabaseTest, SecondOpenChangesNothing) {
  {
    auto conn = open();
    must(set_setting(conn, "collect_interval", "10"));
    must(set_setting(conn, "language", "xx"));
  }
  auto conn = open();
  EXPECT_EQ(must(get_setting(conn, "collect_interval")), "10");
  EXPECT_EQ(must(get_setting(conn, "language")), "xx");
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 6);
}

TEST_F(DatabaseTest, VersionThreeMigratesIndexesTableAndAddresses) {
  {
    auto old = open_at_version(3);
    must(old.execute(R"sql(
      INSERT INTO buckets VALUES ('kestrowmark-web_pc', 'web.tabs', 'now');
      INSERT INTO buckets VALUES ('kestrowmark-window_pc', 'currentwindow', 'now');
      INSERT INTO events (bucket_id, starttime, endtime, data) VALUES
        ('kestrowmark-web_pc', 1, 2, '{"domain":"a.com","title":"t","url":"https://a.com/p?q=1#f"}'),
        ('kestrowmark-web_pc', 1, 2, '{"url":"https://a.com/p#f?q=1","domain":"a.com"}'),
        ('kestrowmark-web_pc', 1, 2, 'not json ?x'),
        ('kestrowmark-window_pc', 1, 2, '{"app":"a","title":"t","url":"https://b.com/?x"}');
    )sql"));
  }
  auto conn = open();
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 6);
  EXPECT_EQ(query_text(conn, "SELECT data FROM events WHERE id = 1"),
            R"({"domain":"a.com","title":"t","url":"https://a.com/p"})");
  EXPECT_EQ(query_text(conn, "SELECT json_extract(data, '$.url') FROM events WHERE id = 2"),
            "https://a.com/p");
  EXPECT_EQ(query_text(conn, "SELECT data FROM events WHERE id = 3"), "not json ?x");
  EXPECT_EQ(query_text(conn, "SELECT json_extract(data, '$.url') FROM events WHERE id = 4"),
            "https://b.com/?x");
  EXPECT_EQ(query_int(conn,
                      "SELECT count(*) FROM sqlite_master WHERE name = "
                      "'report_generation_errors'"),
            1);
  EXPECT_NE(query_text(conn,
                       "SELECT sql FROM sqlite_master WHERE name = "
                       "'idx_timer_sessions_running'")
                ->find("((1))"),
            std::string::npos);
  must(conn.run("INSERT INTO timer_sessions (start, created_at) VALUES (1, 1)"));
  EXPECT_FALSE(conn.run("INSERT INTO timer_sessions (start, created_at) VALUES (2, 2)"));
}

TEST_F(DatabaseTest, TwoOpenTimerSessionsKeepOnlyTheNewestOpen) {
  {
    auto old = open_at_version(3);
    must(old.execute(R"sql(
      INSERT INTO timer_sessions (start, tag, created_at) VALUES (100, 'old', 100);
      INSERT INTO timer_sessions (start, tag, created_at) VALUES (200, 'new', 200);
      INSERT INTO timer_sessions (start, end, tag, created_at) VALUES (50, 60, 'done', 50);
    )sql"));
  }
  auto conn = open();
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM timer_sessions WHERE end IS NULL"), 1);
  EXPECT_EQ(query_text(conn, "SELECT tag FROM timer_sessions WHERE end IS NULL"), "new");
  EXPECT_EQ(query_int(conn, "SELECT end FROM timer_sessions WHERE tag = 'old'"), 100);
  EXPECT_EQ(query_int(conn, "SELECT end FROM timer_sessions WHERE tag = 'done'"), 60);
}

TEST_F(DatabaseTest, VersionFiveOnlyGetsTheAddressCut) {
  {
    auto old = open_at_version(5);
    must(old.execute(R"sql(
      INSERT INTO buckets VALUES ('w', 'web.tabs', 'now');
      INSERT INTO events (bucket_id, starttime, endtime, data) VALUES ('w', 1, 2, '{"url":"u?q"}');
    )sql"));
  }
  auto conn = open();
  EXPECT_EQ(query_text(conn, "SELECT data FROM events"), R"({"url":"u"})");
}

TEST_F(DatabaseTest, NewerFileIsRefusedUntouched) {
  {
    auto newer = open_at_version(0);
    must(newer.execute("CREATE TABLE future (x); PRAGMA user_version = 7"));
  }
  auto opened = model::open_database(data_dir());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::Migration);
  auto conn = must(sqlite::Connection::open(data_dir() / kDatabaseFileName));
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 7);
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'settings'"), 0);
}

TEST_F(DatabaseTest, FailedMigrationRollsBack) {
  {
    auto old = open_at_version(4);
    // A table in the way of migration 5 makes it fail.
    must(old.execute("CREATE TABLE report_generation_errors (x)"));
  }
  auto opened = model::open_database(data_dir());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, ErrorKind::Migration);
  auto conn = must(sqlite::Connection::open(data_dir() / kDatabaseFileName));
  EXPECT_EQ(query_int(conn, "PRAGMA user_version"), 4);
}

TEST_F(DatabaseTest, ForeignKeysAreEnforced) {
  auto conn = open();
  auto inserted = conn.run(
      "INSERT INTO events (bucket_id, starttime, endtime, data) VALUES ('none', 1, 2, '{}')");
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().kind, ErrorKind::Db);
  EXPECT_NE(inserted.error().detail.find("FOREIGN KEY"), std::string::npos);
}

TEST_F(DatabaseTest, LegacyModelKey) {
  struct Case {
    std::optional<std::string> legacy;
    std::optional<std::string> current;
    std::optional<std::string> flag;
    std::string expected;
  };
  const Case cases[] = {
      {"gemma4:e4b", std::nullopt, std::nullopt, "gemma4:e4b"},
      {"llama3:8b", std::nullopt, std::nullopt, "qwen3-vl:2b"},
      {"gemma4:e4b", "qwen3-vl:2b", std::nullopt, "qwen3-vl:2b"},
      {"gemma4:e4b", std::nullopt, "TRUE", "gemma4:e4b"},
      {"gemma4:e4b", std::nullopt, "true", "qwen3-vl:2b"},  // flag set: the default is seeded
  };
  for (const auto& c : cases) {
    km::testing::TempDir dir;
    {
      auto conn = must(sqlite::Connection::open(dir.path() / kDatabaseFileName));
      must(run_schema_migrations(conn));
      if (c.legacy) must(set_setting(conn, "ollama_model", *c.legacy));
      if (c.current) must(set_setting(conn, "llm_model", *c.current));
      if (c.flag) must(set_setting(conn, "llm_model_key_migrated", *c.flag));
    }
    auto conn = must(model::open_database(dir.path()));
    EXPECT_EQ(must(get_setting(conn, "llm_model")), c.expected) << c.legacy.value_or("");
    EXPECT_EQ(must(get_setting(conn, "llm_model_key_migrated")), "true");
    EXPECT_EQ(must(get_setting(conn, "ollama_model")), c.legacy);
  }
}

TEST_F(DatabaseTest, LanguageSeedRules) {
  {
    auto conn = must(sqlite::Connection::open(data_dir() / kDatabaseFileName));
    must(run_schema_migrations(conn));
    must(set_setting(conn, "categories_seeded", "true"));
  }
  auto conn = open();
  EXPECT_EQ(must(get_setting(conn, "language")), "ja");

  km::testing::TempDir other;
  km::testing::ScopedEnv unsupported("LANGUAGE", "nl");
  auto second = must(model::open_database(other.path()));
  EXPECT_EQ(must(get_setting(second, "language")), "ja");
}

TEST_F(DatabaseTest, SettingsRepository) {
  auto conn = open();
  EXPECT_EQ(must(get_setting(conn, "never_written")), std::nullopt);
  must(set_setting(conn, "k", "1"));
  must(set_setting(conn, "k", "2"));
  EXPECT_EQ(must(get_setting(conn, "k")), "2");
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM settings WHERE key = 'k'"), 1);
  must(delete_setting(conn, "k"));
  must(delete_setting(conn, "k"));
  EXPECT_EQ(must(get_setting(conn, "k")), std::nullopt);
  EXPECT_EQ(must(get_setting(conn, "K")), std::nullopt);
}

TEST_F(DatabaseTest, DeletedDefaultReappearsAtNextOpen) {
  {
    auto conn = open();
    must(delete_setting(conn, "afk_timeout"));
  }
  auto conn = open();
  EXPECT_EQ(must(get_setting(conn, "afk_timeout")), "180");
}

TEST_F(DatabaseTest, ConnectionNamesItsMainFile) {
  auto conn = open();
  EXPECT_TRUE(fs::equivalent(conn.file_name(), data_dir() / kDatabaseFileName));
}

}  // namespace
}  // namespace km::storage
