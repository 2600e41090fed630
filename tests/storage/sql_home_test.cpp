// The build's check that SQL stays in storage/, run on small trees: SQL in any case is refused
// outside storage/, English that merely starts with a statement's word is not.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace km::storage {
namespace {

struct CheckRun {
  int status = -1;
  std::string output;
};

// Writes each line into a source file of its own below src/`folder`/ and runs the check.
CheckRun check_tree(const std::vector<std::string>& lines, const std::string& folder) {
  km::testing::TempDir root;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto dir = root.path() / "src" / folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ("case" + std::to_string(i) + ".cpp")) << lines[i] << "\n";
  }
  std::string command = std::string(KM_CMAKE_COMMAND) + " -DROOT=" + root.path().string() + " -P " +
                        KM_SOURCE_DIR + "/cmake/sql_home.cmake 2>&1";
  CheckRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::vector<std::string> kSql = {
    R"c(q("delete from events where id = ?1");)c",
    R"c(q("DELETE FROM events");)c",
    R"c(q("Insert Or Ignore Into settings (key, value) VALUES (?1, ?2)");)c",
    R"c(q("replace into settings (key, value) values (?1, ?2)");)c",
    R"c(q("update events set endtime = ?1 where id = ?2");)c",
    R"c(q("select id, start "
      "from timer_sessions");)c",
    R"c(q("select value from settings where key = ?1");)c",
    R"c(q("select tag from timer_sessions");)c",
    R"c(q("select count(*) from events");)c",
    R"c(q("SELECT 1 FROM manual_notes WHERE id = ?1");)c",
    R"c(q("create index if not exists idx on events (bucket_id)");)c",
    R"c(q("drop table events");)c",
    R"c(q("alter table events add column x");)c",
    R"c(q("pragma user_version = 3");)c",
    R"c(q("PRAGMA data_version");)c",
    R"sql(q(R"(with recent as (select 1) select * from recent)");)sql",
    R"c(q("begin immediate");)c",
    R"c(q("Commit;");)c",
    R"c(q("savepoint s1");)c",
    R"c(q("attach database ?1 as other");)c",
    R"c(sqlite3_exec(db, text, nullptr, nullptr, nullptr);)c",
    R"c(#include <sqlite3.h>)c",
};

const std::vector<std::string> kEnglish = {
    R"c(// select from the list, then delete the rest)c",
    R"c(label("select from the list");)c",
    R"c(label("Select a model from the list");)c",
    R"c(label("Update available");)c",
    R"c(keys({{"delete", "Delete"}, {"insert", "Insert"}});)c",
    R"c(// a bad "report_config" with a warning)c",
    R"c(notes("release notes");)c",
    R"c(status("begin recording");)c",
    R"c(status("Create a category");)c",
    R"c(status("Drop the file here");)c",
    R"c(status("commit the changes");)c",
};

TEST(SqlHome, SqlInAnyCaseIsRefusedOutsideStorageOnly) {
  CheckRun outside = check_tree(kSql, "views");
  EXPECT_NE(outside.status, 0);
  for (size_t i = 0; i < kSql.size(); ++i) {
    EXPECT_NE(outside.output.find("src/views/case" + std::to_string(i) + ".cpp:"),
              std::string::npos)
        << kSql[i] << "\n"
        << outside.output;
  }
  CheckRun inside = check_tree(kSql, "storage");
  EXPECT_EQ(inside.status, 0) << inside.output;
}

TEST(SqlHome, EnglishThatStartsLikeAStatementPasses) {
  CheckRun run = check_tree(kEnglish, "views");
  EXPECT_EQ(run.status, 0) << run.output;
}

}  // namespace
}  // namespace km::storage
