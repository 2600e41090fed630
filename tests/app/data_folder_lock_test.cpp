// The data folder's lock: one holder at a time, a second one refused (or let in once the first
// let go within its wait), and never kept by a child process the holder started.
#include "app/data_folder_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace km::app {
namespace {

using namespace std::chrono_literals;

TEST(DataFolderLockTest, OneHolderAtATime) {
  km::testing::TempDir dir;
  const auto folder = dir.path() / "com.kestrowmark.app";
  auto first = lock_data_folder(folder);
  ASSERT_TRUE(first) << app_error_message(first.error());
  ASSERT_TRUE(first->has_value()) << "a fresh folder is free";
  EXPECT_TRUE(std::filesystem::exists(folder / kDataFolderLockFile));

  auto second = lock_data_folder(folder);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value()) << "the folder is held";

  first->reset();
  auto third = lock_data_folder(folder);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value()) << "the holder let go";
}

TEST(DataFolderLockTest, AWaitingStartGetsTheLockOnceTheHolderLetsGo) {
  km::testing::TempDir dir;
  auto holder = lock_data_folder(dir.path());
  ASSERT_TRUE(holder && holder->has_value());
  std::jthread lets_go([&] {
    std::this_thread::sleep_for(300ms);
    holder->reset();
  });
  const auto started = std::chrono::steady_clock::now();
  auto waiting = lock_data_folder(dir.path(), 10s);
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(DataFolderLockTest, AChildProcessOfTheHolderDoesNotKeepIt) {
  km::testing::TempDir dir;
  auto holder = lock_data_folder(dir.path());
  ASSERT_TRUE(holder && holder->has_value());
  // A child started while the lock is held, as the web process and the model server are.
  pid_t child = 0;
  char sleep_name[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_name, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  holder->reset();
  auto next = lock_data_folder(dir.path());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->has_value()) << "the child inherited the lock";
}

TEST(DataFolderLockTest, AFolderThatCannotBeMadeIsAnError) {
  km::testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "in the way";
  auto lock = lock_data_folder(dir.path() / "file" / "data");
  EXPECT_FALSE(lock);
}

}  // namespace
}  // namespace km::app
