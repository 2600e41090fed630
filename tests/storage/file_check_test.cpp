// The file's check beside the open: the program's connection reads at once, a write gives up at
// once until the verdict (it must not hold the connection while the check reads), and a damaged
// file takes none of them.
#include "storage/file_check.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "model/database.h"
#include "storage/own_device.h"
#include "storage/settings_repo.h"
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

// A write waiting for the check would hold the program's one connection, and every read behind
// it, for as long as the check reads the file: it is turned back at once instead, whole (also the
// rows written before it in its transaction), and goes through after the verdict.
TEST_F(FileCheckTest, AWriteDuringTheCheckIsTurnedBackWholeAndGoesThroughAfterIt) {
  {
    auto conn = must(model::open_database(data_dir()));
    must(conn.run("INSERT INTO buckets(id, type, created) VALUES ('before', 'x', 'now')"));
  }
  auto conn = must(open_beside());
  ASSERT_NE(check_, nullptr);
  EXPECT_TRUE(conn.lock_waits()->checking());
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM buckets"), 1);

  const uint64_t turned_back = conn.lock_waits()->writes_turned_back();
  auto write = write_in_background(conn, "during");
  if (write.wait_for(kLongWait) != std::future_status::ready) {
    // The write waits for the check: the verdict lets it go, so that the test ends.
    ADD_FAILURE() << "the write waited for the check";
    (void)check_->run();
    return;
  }
  EXPECT_FALSE(write.get());
  auto in_transaction = std::async(std::launch::async, [&conn] {
    return sqlite::in_transaction(conn, [&]() -> Result<void> {
      if (auto first = conn.run("INSERT INTO buckets(id, type, created) VALUES ('a', 'x', 'now')");
          !first) {
        return first;
      }
      return conn.run("INSERT INTO buckets(id, type, created) VALUES ('b', 'x', 'now')");
    });
  });
  ASSERT_EQ(in_transaction.wait_for(kLongWait), std::future_status::ready);
  EXPECT_FALSE(in_transaction.get());
  EXPECT_EQ(conn.lock_waits()->writes_turned_back(), turned_back + 2);
  EXPECT_FALSE(conn.in_transaction());
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM buckets"), 1);

  ASSERT_TRUE(check_->run());
  EXPECT_FALSE(conn.lock_waits()->checking());
  EXPECT_TRUE(conn.run("INSERT INTO buckets(id, type, created) VALUES ('after', 'x', 'now')"));
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM buckets"), 2);
}

// A day view names this device's records, and keeps the name the first time: while the check
// runs it names them all the same, and the first read after it keeps the name.
TEST_F(FileCheckTest, AReaderThatKeepsTheDeviceNameReadsOnWhileTheCheckRuns) {
  {
    auto conn = must(model::open_database(data_dir()));
    must(conn.run("DELETE FROM settings WHERE key = ?1", kOwnDeviceKey));
  }
  auto conn = must(open_beside());
  ASSERT_NE(check_, nullptr);
  auto during = own_device_name(conn);
  ASSERT_TRUE(during) << during.error().detail;
  EXPECT_EQ(must(get_setting(conn, kOwnDeviceKey)), std::nullopt);
  ASSERT_TRUE(check_->run());
  EXPECT_EQ(must(own_device_name(conn)), *during);
  EXPECT_EQ(must(get_setting(conn, kOwnDeviceKey)), *during);
}

// The refusal is the one an open that checks first gives, and neither a write during the check
// nor a later one reaches the file.
TEST_F(FileCheckTest, ADamagedFileFailsEveryWriteAndStaysAsItWas) {
  km::testing::write_damaged_database(data_dir());
  const std::string before = file();
  auto refused = model::open_database(data_dir());
  ASSERT_FALSE(refused);

  auto conn = must(open_beside());
  ASSERT_NE(check_, nullptr);
  EXPECT_FALSE(conn.run("INSERT INTO buckets(id, type, created) VALUES ('during', 'x', 'now')"));
  auto verdict = check_->run();
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error().detail, refused.error().detail);
  EXPECT_FALSE(check_->wait_verdict());
  EXPECT_FALSE(conn.run("UPDATE settings SET value = 'x' WHERE key = 'language'"));
  EXPECT_FALSE(conn.run("INSERT INTO buckets(id, type, created) VALUES ('later', 'x', 'now')"));
  EXPECT_TRUE(file() == before);
}

// An older file whose data steps have something to write opens without waiting for the check:
// the steps are left for after the verdict, and the start reads the file as it is meanwhile. On
// a damaged file they never run, and the file keeps its bytes. A new file is not checked.
TEST_F(FileCheckTest, AnOpenWithSomethingToWriteLeavesItForAfterTheVerdict) {
  const auto forget_a_default = [](const std::filesystem::path& dir) {
    auto old = must(sqlite::Connection::open(dir / kDatabaseFileName));
    must(old.run("DELETE FROM settings WHERE key = 'screenshot_interval'"));
  };
  bool handed_over = false;
  {
    auto fresh = must(model::open_database(data_dir(), [&](auto) { handed_over = true; }));
  }
  EXPECT_FALSE(handed_over) << "a new file was checked";
  forget_a_default(data_dir());

  auto conn = must(open_beside());
  ASSERT_NE(check_, nullptr);
  EXPECT_TRUE(check_->preparation_deferred());
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM settings WHERE key = 'screenshot_interval'"), 0);
  ASSERT_TRUE(check_->run());
  ASSERT_TRUE(model::prepare_database(conn));
  EXPECT_EQ(query_int(conn, "SELECT count(*) FROM settings WHERE key = 'screenshot_interval'"), 1);

  km::testing::TempDir damaged;
  km::testing::write_damaged_database(damaged.path());
  forget_a_default(damaged.path());
  const std::string before = km::testing::slurp(damaged.path() / kDatabaseFileName);
  std::shared_ptr<FileCheck> refusing;
  auto opened = model::open_database(
      damaged.path(), [&](std::shared_ptr<FileCheck> check) { refusing = std::move(check); });
  ASSERT_TRUE(opened) << opened.error().detail;
  ASSERT_TRUE(refusing->preparation_deferred());
  auto verdict = refusing->run();
  ASSERT_FALSE(verdict);
  EXPECT_NE(verdict.error().detail.find(sqlite3_errstr(SQLITE_CORRUPT)), std::string::npos)
      << verdict.error().detail;
  EXPECT_FALSE(model::prepare_database(*opened));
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
