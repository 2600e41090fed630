#include "runtime/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "support/wait.h"

namespace km::runtime {
namespace {

using namespace std::chrono_literals;

TEST(TaskGroup, StopCutsEverySleepAndJoinWaitsForTheWorkAfterIt) {
  TaskGroup group;
  std::atomic<int> cleaned{0};
  auto captured = std::make_shared<int>(1);
  std::weak_ptr<int> watch = captured;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(group.spawn("probe", [&cleaned, captured](std::stop_token stop) {
      while (sleep_for(stop, 1h)) {
      }
      // Work after the stop request still runs to its end before join returns.
      std::this_thread::sleep_for(20ms);
      cleaned.fetch_add(1);
    }));
  }
  captured.reset();
  EXPECT_EQ(group.size(), 3u);
  EXPECT_FALSE(group.join_for(10ms));  // nobody asked them to stop yet
  group.stop();
  group.join();
  EXPECT_EQ(cleaned.load(), 3);
  EXPECT_EQ(group.size(), 0u);
  EXPECT_TRUE(watch.expired());
}

TEST(TaskGroup, ATaskStartedWhileTheGroupStopsIsRefusedAndNeverRuns) {
  TaskGroup group;
  std::atomic<bool> late_ran{false};
  std::atomic<int> refusals{0};
  ASSERT_TRUE(group.spawn("probe", [&](std::stop_token stop) {
    while (sleep_for(stop, 1h)) {
    }
    // What an ending task may do: start another one (a pause timer switching the collector).
    auto late = group.spawn("probe", [&](std::stop_token) { late_ran = true; });
    if (!late) refusals.fetch_add(1);
  }));
  group.stop();
  EXPECT_FALSE(group.spawn("probe", [&](std::stop_token) { late_ran = true; }));
  group.join();
  EXPECT_EQ(refusals.load(), 1);
  EXPECT_FALSE(late_ran.load());
}

TEST(TaskGroup, TasksThatEndedAreForgottenAndTheirHandlesStayUsable) {
  TaskGroup group;
  auto first = group.spawn("probe", [](std::stop_token) {});
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->wait_for(km::testing::kEventLimit));
  // A new start forgets what ended, so a long run of short tasks does not pile up.
  std::atomic<bool> release{false};
  auto second = group.spawn("probe", [&](std::stop_token) {
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  ASSERT_TRUE(second);
  EXPECT_EQ(group.size(), 1u);
  EXPECT_TRUE(first->finished());
  release = true;
  EXPECT_TRUE(group.join_for(km::testing::kEventLimit));
  group.stop();
  group.join();  // nothing left: returns at once
  EXPECT_TRUE(second->finished());
}

TEST(TaskGroup, DestroyingTheGroupStopsAndJoins) {
  std::atomic<bool> ended{false};
  {
    TaskGroup group;
    ASSERT_TRUE(group.spawn("probe", [&](std::stop_token stop) {
      while (sleep_for(stop, 1h)) {
      }
      ended = true;
    }));
  }
  EXPECT_TRUE(ended.load());
}

}  // namespace
}  // namespace km::runtime
