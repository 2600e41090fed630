// Reading how busy the processors are from two /proc/stat texts.
#include "llm/busy_cores.h"

#include <gtest/gtest.h>

namespace km::llm {
namespace {

constexpr std::string_view kBefore =
    "cpu  400 0 200 1000 100 0 0 0 0 0\n"
    "cpu0 100 0 50 250 0 0 0 0 0 0\n"
    "cpu1 100 0 50 250 100 0 0 0 0 0\n"
    "cpu2 200 0 100 500 0 0 0 0 0 0\n"
    "intr 12345\n"
    "cpufreq 1\n";
// cpu0 busy all along, cpu1 half (its wait for the disk counts as idle), cpu2 idle, cpu3 new.
constexpr std::string_view kAfter =
    "cpu  800 0 400 1200 200 0 0 0 0 0\n"
    "cpu0 180 10 60 250 0 0 0 0 0 0\n"
    "cpu1 125 0 75 270 130 0 0 0 0 0\n"
    "cpu2 200 0 100 600 0 0 0 0 0 0\n"
    "cpu3 9 0 0 1 0 0 0 0 0 0\n";

TEST(BusyCores, ProcessorCountersParseAndBusySharesAddUp) {
  const auto before = parse_cpu_times(kBefore);
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before.at(1).busy, 150u);
  EXPECT_EQ(before.at(1).total, 500u);
  const auto after = parse_cpu_times(kAfter);

  struct Case {
    std::set<int> cpus;
    double busy;
  };
  const Case cases[] = {
      {{0}, 1.0},       {{1}, 0.5}, {{2}, 0.0},
      {{0, 1, 2}, 1.5}, {{3}, 0.0},  // missing from the first reading
      {{}, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(busy_cores_between(before, after, c.cpus), c.busy) << c.cpus.size();
  }
  EXPECT_TRUE(parse_cpu_times("cpu  1 2 3\nnot a line\n").empty());
}

TEST(BusyCores, TheRunningSystemCanBeRead) {
  const auto busy = busy_cores_now(std::chrono::milliseconds(20));
  ASSERT_TRUE(busy.has_value());
  EXPECT_GE(*busy, 0.0);
  EXPECT_LE(*busy, static_cast<double>(usable_cpus().size()));
}

}  // namespace
}  // namespace km::llm
