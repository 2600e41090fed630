#include "runtime/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/log_capture.h"
#include "support/wait.h"

namespace km::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Task, AbortTakesEffectAtTheNextSleepAndLetsTheWorkBeforeItFinish) {
  std::atomic<int> ticks{0};
  std::atomic<bool> in_tick{false};
  auto task = spawn("probe", [&](std::stop_token stop) {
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

TEST(Task, SleepsReportWhetherTheyWereCut) {
  struct Case {
    const char* name;
    bool (*sleep)(std::stop_token, std::chrono::milliseconds);
  } cases[] = {{"steady", sleep_for},
               {"wall clock", sleep_for_wall_time},
               {"time since boot", sleep_for_elapsed_time}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source source;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.sleep(source.get_token(), 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 20ms);
    EXPECT_TRUE(c.sleep(source.get_token(), 0ms));
    // Stopped while it waits, and before it starts.
    std::thread stopper([&] {
      std::this_thread::sleep_for(20ms);
      source.request_stop();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.sleep(source.get_token(), 1h));
    stopper.join();
    EXPECT_FALSE(c.sleep(source.get_token(), 1h));
    EXPECT_LT(std::chrono::steady_clock::now() - start, km::testing::kEventLimit);
  }
}

TEST(Task, ADroppedHandleLeavesTheTaskRunningAndItsCapturesAreReleasedAtTheEnd) {
  auto captured = std::make_shared<int>(7);
  std::weak_ptr<int> watch = captured;
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  TaskHandle kept;
  {
    auto task = spawn("probe", [captured = std::move(captured), &release, &ran](std::stop_token) {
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

// A body that throws ends its own task, not the program: the exception is logged with the
// task's name, and the task counts as finished with its captures released.
TEST(Task, ABodyThatThrowsIsLoggedWithItsNameAndFinishes) {
  struct Case {
    std::function<void()> fail;
    std::string logged;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("disk gone"); }, "task report scheduler failed: disk gone"},
      {[] { throw 7; }, "task report scheduler failed: unknown exception"},
  };
  for (const auto& c : cases) {
    km::testing::LogCapture log;
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> watch = captured;
    auto task = spawn("report scheduler",
                      [captured = std::move(captured), &c](std::stop_token) { c.fail(); });
    ASSERT_TRUE(task.has_value());
    ASSERT_TRUE(task->wait_for(km::testing::kEventLimit)) << c.logged;
    EXPECT_TRUE(watch.expired()) << c.logged;
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << c.logged;
    EXPECT_EQ(records[0].level, log::Level::Error);
    EXPECT_EQ(records[0].text, c.logged);
  }
}

}  // namespace
}  // namespace km::runtime
