#include "runtime/task.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/wait.h"

namespace km::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Task, AbortTakesEffectAtTheNextSleepAndLetsTheWorkBeforeItFinish) {
  std::atomic<int> ticks{0};
  std::atomic<bool> in_tick{false};
  auto task = spawn([&](std::stop_token stop) {
    do {
      in_tick = true;
      ticks.fetch_add(1);
      in_tick = false;
    } while (sleep_for(stop, 10ms));
  });
  ASSERT_TRUE(task.has_value());
  ASSERT_TRUE(km::testing::eventually([&] { return ticks.load() >= 3; }));
  EXPECT_FALSE(task->finished());
  task->abort();
  // A sleep of an hour would be cut short: the task ends well within this wait.
  EXPECT_TRUE(task->wait_for(km::testing::kEventLimit));
  EXPECT_FALSE(in_tick.load());
  int after = ticks.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), after);
}

TEST(Task, SleepReportsWhetherItWasCut) {
  std::stop_source source;
  EXPECT_TRUE(sleep_for(source.get_token(), 1ms));
  source.request_stop();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sleep_for(source.get_token(), 1h));
  EXPECT_LT(std::chrono::steady_clock::now() - start, km::testing::kEventLimit);
}

TEST(Task, ADroppedHandleLeavesTheTaskRunningAndItsCapturesAreReleasedAtTheEnd) {
  auto captured = std::make_shared<int>(7);
  std::weak_ptr<int> watch = captured;
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  TaskHandle kept;
  {
    auto task = spawn([captured = std::move(captured), &release, &ran](std::stop_token) {
      while (!release.load()) std::this_thread::sleep_for(1ms);
      ran = true;
    });
    ASSERT_TRUE(task.has_value());
    kept = *task;
  }
  release = true;
  ASSERT_TRUE(kept.wait_for(km::testing::kEventLimit));
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace km::runtime
