// The file's check beside the open: the program's connection reads at once, its writes wait for
// the verdict, and a damaged file takes none of them.
#include "storage/file_check.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "model/database.h"
#include "support/damaged_database.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"

namespace km::storage {
namespace {

using km::testing::must;
using km::testing::query_int;
using namespace std::chrono_literals;

// Generous: these waits only end a test that would otherwise hang.
constexpr auto kLongWait = 20s;

class FileCheckTest : public km::testing::DataDirTest {
 protected:
  // The open with the check handed over and kept here, not run.
  Result<sqlite::Connection> open_beside() {
    auto opened = std::async(std::launch::async, [this] {
      return model::open_database(
          data_dir(), [this](std::shared_ptr<FileCheck> check) { check_ = std::move(check); });
    });
    if (opened.wait_for(kLongWait) != std::future_status::ready) {
      ADD_FAILURE() << "the open waited for the check";
      if (check_) (void)check_->run();
    }
    return opened.get();
  }

  std::future<Result<void>> write_in_background(sqlite::Connection& conn, std::string id) {
    return std::async(std::launch::async, [&conn, id] {
      return conn.run("INSERT INTO buckets(id, type, created) VALUES (?1, 'x', 'now')", id);
    });
  }

  std::string file() const { return km::testing::slurp(data_dir() / kDatabaseFileName); }

  std::shared_ptr<FileCheck> check_;
};

TEST_F(FileCheckTest, TheOpenReadsAtOnceAndAWriteWaitsUntilTheCheckHasPassed) {
  {
    auto conn = must(model::open_database(data_dir()));
    must(conn.run("INSERT INTO buckets(id, type, created) VALUES ('before', 'x', 'now')"));
  }
  auto conn = must(open_beside());
  ASSERT_NE(check_, nullptr);
  EXPECT_TRUE(conn.lock_waits()->checking());
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM buckets"), 1);

  auto write = write_in_background(conn, "during");
  // Far beyond the usual 5 s limit would be too slow for a test; the write must still wait.
  EXPECT_EQ(write.wait_for(300ms), std::future_status::timeout);
  ASSERT_TRUE(check_->run());
  ASSERT_EQ(write.wait_for(kLongWait), std::future_status::ready);
  EXPECT_TRUE(write.get());
  EXPECT_FALSE(conn.lock_waits()->checking());
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM buckets"), 2);
}

// The refusal is the one an open that checks first gives, and neither the write that waited
// nor a later one reaches the file.
TEST_F(FileCheckTest, ADamagedFileFailsEveryWriteAndStaysAsItWas) {
  km::testing::write_damaged_database(data_dir());
  const std::string before = file();
  auto refused = model::open_database(data_dir());
  ASSERT_FALSE(refused);

  auto conn = must(open_beside());
  ASSERT_NE(check_, nullptr);
  auto waiting = write_in_background(conn, "waiting");
  EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  auto verdict = check_->run();
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().detail, refused.error().detail);
  EXPECT_FALSE(check_->wait_verdict());
  ASSERT_EQ(waiting.wait_for(kLongWait), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(conn.run("UPDATE settings SET value = 'x' WHERE key = 'language'"));
  EXPECT_FALSE(conn.run("INSERT INTO buckets(id, type, created) VALUES ('later', 'x', 'now')"));
  EXPECT_TRUE(file() == before);
}

// An open with something to write (a new file) writes only once the check has passed, and a
// refusal the open meets through a waiting write is told as the refusal.
TEST_F(FileCheckTest, AnOpenWithSomethingToWriteWaitsForTheVerdict) {
  std::thread checker;
  auto conn = model::open_database(data_dir(), [&](std::shared_ptr<FileCheck> check) {
    checker = std::thread([check] {
      std::this_thread::sleep_for(100ms);
      (void)check->run();
    });
  });
  checker.join();
  ASSERT_TRUE(conn);
  EXPECT_EQ(query_int(*conn, "PRAGMA user_version"), kSchemaVersion);

  km::testing::TempDir damaged;
  km::testing::write_damaged_database(damaged.path());
  {
    // Something the data steps write again at the next open.
    auto old = must(sqlite::Connection::open(damaged.path() / kDatabaseFileName));
    must(old.run("DELETE FROM settings WHERE key = 'screenshot_interval'"));
  }
  const std::string before = km::testing::slurp(damaged.path() / kDatabaseFileName);
  auto refused = model::open_database(damaged.path(), [&](std::shared_ptr<FileCheck> check) {
    checker = std::thread([check] { (void)check->run(); });
  });
  checker.join();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().detail.find(sqlite3_errstr(SQLITE_CORRUPT)), std::string::npos)
      << refused.error().detail;
  EXPECT_TRUE(km::testing::slurp(damaged.path() / kDatabaseFileName) == before);
}

// The program's end stops a check under way, and nothing is let through by it.
TEST_F(FileCheckTest, AnInterruptedCheckLetsNoWriteThrough) {
  { auto conn = must(model::open_database(data_dir())); }
  auto conn = must(open_beside());
  check_->interrupt();
  EXPECT_FALSE(check_->run());
  EXPECT_FALSE(check_->wait_verdict());
  EXPECT_FALSE(conn.run("INSERT INTO buckets(id, type, created) VALUES ('late', 'x', 'now')"));
}

}  // namespace
}  // namespace km::storage
