// The program's end while another program holds the database: the tasks waiting for it (page
// calls on the database line among them) end at once instead of when the hold ends, and what
// was written before stays.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/db.h"
#include "ipc/database_queue.h"
#include "main/program_end.h"
#include "model/database.h"
#include "runtime/task_group.h"
#include "storage/settings_repo.h"
#include "support/db_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace km::main {
namespace {

using km::testing::must;
using namespace std::chrono_literals;

TEST(ProgramEndHoldTest, TasksWaitingForAHeldDatabaseEndAndTheWrittenStays) {
  km::testing::TempDir dir;
  app::App app(nullptr, dir.path());
  auto db = std::make_shared<app::Db>(must(model::open_database(dir.path())));
  app.manage<app::Db>(db);
  {
    auto guard = db->lock();
    must(storage::set_setting(guard.conn(), "language", "de"));
  }
  auto other = must(sqlite::Connection::open(dir.path() / storage::kDatabaseFileName));
  must(other.execute("BEGIN EXCLUSIVE"));

  runtime::TaskGroup tasks;
  auto spawn = [&tasks](std::string name, std::function<void()> task) {
    (void)tasks.spawn(std::move(name), [task = std::move(task)](std::stop_token) { task(); });
  };
  ipc::DatabaseQueue line(spawn);
  std::atomic<int> failed{0};
  auto read = [&] {
    auto guard = db->lock();
    if (!storage::get_setting(guard.conn(), "language")) ++failed;
  };
  // Three calls on the line, one after the other, and a task of its own beside them: without
  // the end each waits 5 s in turn.
  for (int i = 0; i < 3; ++i) line.post(read);
  spawn("writer", [&] {
    auto guard = db->lock();
    if (!storage::set_setting(guard.conn(), "language", "fr")) ++failed;
  });
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(failed.load(), 0);

  const auto asked = std::chrono::steady_clock::now();
  begin_program_end(app);
  tasks.stop();
  // A correctness bound with a wide margin: the hold itself never ends here.
  ASSERT_TRUE(tasks.join_for(std::chrono::milliseconds(10'000)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
  EXPECT_EQ(failed.load(), 4);

  must(other.execute("ROLLBACK"));
  auto guard = db->lock();
  EXPECT_EQ(must(storage::get_setting(guard.conn(), "language")), "de");
}

}  // namespace
}  // namespace km::main
