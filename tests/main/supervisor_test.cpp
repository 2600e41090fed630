// The supervisor's rule: which ends of the program start it again (faults only, and not once an
// end was asked for), how often (a few times a minute), and with which arguments.
#include "main/supervisor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

namespace km::main {
namespace {

using namespace std::chrono_literals;
using Clock = RestartRule::Clock;

struct EndCase {
  const char* name;
  ProgramEnd end;
  bool termination_asked;
  bool restarted;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class RestartAfterEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(RestartAfterEndTest, OnlyAFaultNobodyAskedForStartsTheProgramAgain) {
  const EndCase& c = GetParam();
  RestartRule rule;
  RestartDecision decision = rule.after_end(c.end, c.termination_asked, Clock::now());
  EXPECT_EQ(decision.restart, c.restarted);
  // A signal's end is logged, restarted or not; a plain exit is not news.
  EXPECT_EQ(decision.reason.empty(), !c.end.signalled) << decision.reason;
  if (c.end.signalled) {
    EXPECT_NE(decision.reason.find("signal " + std::to_string(c.end.value)), std::string::npos)
        << decision.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RestartAfterEndTest,
    ::testing::Values(
        // The tray's Quit, a second start that handed over, a refused or failed start.
        EndCase{"QuitOrHandOver", {false, 0}, false, false},
        EndCase{"StartUpFailure", {false, 1}, false, false},
        // The page engine's abort when a new web process ends before it reported itself, with
        // automation (abort) and without (trap), and plain crashes.
        EndCase{"Abort", {true, SIGABRT}, false, true},
        EndCase{"Trap", {true, SIGTRAP}, false, true},
        EndCase{"SegmentationFault", {true, SIGSEGV}, false, true},
        EndCase{"BusError", {true, SIGBUS}, false, true},
        // The session's end at logout, Ctrl+C, a closed terminal: asked for, not faults.
        EndCase{"Terminated", {true, SIGTERM}, false, false},
        EndCase{"Interrupted", {true, SIGINT}, false, false},
        EndCase{"HungUp", {true, SIGHUP}, false, false},
        // A kill -9 is what a user or a session uses to end a program for good.
        EndCase{"Killed", {true, SIGKILL}, false, false},
        // A crash while ending on the supervisor's own SIGTERM is still the end asked for.
        EndCase{"CrashWhileEnding", {true, SIGSEGV}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestartRuleTest, GivesUpAfterAFewRestartsAMinuteAndCountsOnlyTheLastMinute) {
  RestartRule rule(3, 60s);
  const ProgramEnd abort{true, SIGABRT};
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(rule.after_end(abort, false, t0).restart);
  EXPECT_TRUE(rule.after_end(abort, false, t0 + 10s).restart);
  EXPECT_TRUE(rule.after_end(abort, false, t0 + 20s).restart);
  RestartDecision fourth = rule.after_end(abort, false, t0 + 30s);
  EXPECT_FALSE(fourth.restart);
  EXPECT_NE(fourth.reason.find("not started again"), std::string::npos) << fourth.reason;
  // A refusal is not a restart: once the first has left the minute, one is allowed again.
  EXPECT_TRUE(rule.after_end(abort, false, t0 + 60s).restart);
  EXPECT_FALSE(rule.after_end(abort, false, t0 + 61s).restart);
}

TEST(RestartRuleTest, AFaultDescribesItsSignal) {
  EXPECT_EQ(describe_end({false, 3}), "exit code 3");
  EXPECT_NE(describe_end({true, SIGTRAP}).find("signal 5 ("), std::string::npos);
  EXPECT_TRUE(ended_by_fault({true, SIGABRT}));
  EXPECT_FALSE(ended_by_fault({false, SIGABRT})) << "an exit code is no signal";
}

TEST(RestartArgumentsTest, KeepTheOptionsDropTheLinksAndMarkTheRestartOnce) {
  const std::vector<std::string> first{"kestrowmark://settings", "--automation",
                                       "--release-page-after=1"};
  const std::vector<std::string> again = restart_arguments(first);
  EXPECT_EQ(again, (std::vector<std::string>{"--automation", "--release-page-after=1",
                                             std::string(kRestartedOption)}));
  // A restart of a restart is marked once.
  EXPECT_EQ(restart_arguments(again), again);
  // The update's new program starts as a start does, its window shown.
  EXPECT_EQ(without_restart_mark(again),
            (std::vector<std::string>{"--automation", "--release-page-after=1"}));
}

}  // namespace
}  // namespace km::main
