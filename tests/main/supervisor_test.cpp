// The supervisor's rule: which ends of the program start it again (faults only, and not once an
// end was asked for), how often (a few times a minute), and with which arguments. And the real
// supervisor, run by a probe program whose own thread holds a lock whenever the supervisor
// starts a program, as the page engine's threads do in the real one.
#include "main/supervisor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "main/supervisor_notice.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"
#include "support/wait.h"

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
  EXPECT_FALSE(decision.given_up) << "only a fault too many is a give-up";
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
  EXPECT_TRUE(fourth.given_up) << "the user is told";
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

TEST(GivenUpNoticeTest, SpeaksTheStoredLanguageAndCreatesNoDatabase) {
  km::testing::TempDir dir;
  km::testing::ScopedEnv language("LANGUAGE", "de");
  // No database yet (a program that failed before it made one): the system's language.
  EXPECT_EQ(user_language(dir.path()), util::Lang::De);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "kestrowmark.db"));
  for (util::Lang lang : util::kAllLangs) {
    EXPECT_FALSE(given_up_text(lang).empty());
    EXPECT_NE(given_up_text(lang).find("Kestrowmark"), std::string_view::npos);
  }
}

// The parent of a running process, from /proc/<pid>/stat ("pid (name) state ppid ...").
std::optional<pid_t> parent_of(pid_t pid) {
  const std::string stat = km::testing::slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(name_end + 1));
  std::string state;
  pid_t parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

// A started probe: its supervisor, and what each program it started wrote about itself.
struct ProgramReport {
  pid_t pid = 0;
  pid_t parent = 0;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  // The supervisor's variable as what the program starts would inherit it ("nothing").
  std::string inherits;
  // Standard input, output and error, as their links read ("closed" for none).
  std::string descriptors;
  std::string name;
  bool updated = false;
  bool hangup_ignored = false;
};

struct StartOptions {
  std::filesystem::path executable = KM_SUPERVISOR_PROBE;
  bool hangup_ignored = false;
  // Standard input, output and error closed, as some launchers start a program.
  bool standard_closed = false;
};

class SupervisedProbeTest : public ::testing::Test {
 protected:
  void TearDown() override { end_and_forget(); }

  // Ends what this test started and forgets its reports, for the next start.
  void end_and_forget() {
    for (const auto& report : reports()) {
      if (supervisor_ > 0 && parent_of(report.pid) == supervisor_) ::kill(report.pid, SIGKILL);
    }
    if (supervisor_ > 0 && !exit_code_) {
      ::kill(supervisor_, SIGKILL);
      ::waitpid(supervisor_, nullptr, 0);
    }
    supervisor_ = -1;
    exit_code_.reset();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path(), ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }

  // Starts the probe in a process group of its own, as a terminal starts a program.
  void start(const std::vector<std::string>& args, const StartOptions& options = {}) {
    std::vector<std::string> owned{options.executable.string()};
    owned.insert(owned.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_owned{"KM_PROBE_DIR=" + dir_.path().string()};
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (!entry.starts_with("KESTROWMARK_SUPERVISOR=") && !entry.starts_with("KM_PROBE_DIR=")) {
        env_owned.emplace_back(entry);
      }
    }
    std::vector<char*> envp;
    for (auto& entry : env_owned) envp.push_back(entry.data());
    envp.push_back(nullptr);
    supervisor_ = ::fork();
    ASSERT_GE(supervisor_, 0);
    if (supervisor_ == 0) {
      ::setpgid(0, 0);
      if (options.hangup_ignored) ::signal(SIGHUP, SIG_IGN);
      if (options.standard_closed) ::close_range(0, 2, 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }

  std::vector<ProgramReport> reports() const {
    std::vector<ProgramReport> all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
        continue;
      ProgramReport report;
      report.pid = std::stoi(name);
      std::istringstream lines(km::testing::slurp(entry.path()));
      for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "parent") report.parent = std::stoi(value);
        if (key == "arg") report.args.push_back(value);
        if (key == "env") report.environment.push_back(value);
        if (key == "inherits") report.inherits = value;
        if (key == "descriptors") report.descriptors = value;
        if (key == "name") report.name = value;
        if (key == "updated") report.updated = value == "yes";
        if (key == "hangup") report.hangup_ignored = value == "ignored";
      }
      all.push_back(std::move(report));
    }
    std::ranges::sort(all, {}, &ProgramReport::pid);
    return all;
  }

  // Waits until this many programs reported; none when they did not.
  std::optional<std::vector<ProgramReport>> await_reports(size_t count) const {
    std::vector<ProgramReport> all;
    if (!km::testing::eventually([&] { return (all = reports()).size() >= count; })) {
      return std::nullopt;
    }
    return all;
  }

  std::optional<int> await_supervisor_exit() {
    int status = 0;
    const bool ended = km::testing::eventually(
        [&] { return ::waitpid(supervisor_, &status, WNOHANG) == supervisor_; });
    if (!ended) return std::nullopt;
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
  }

  km::testing::TempDir dir_;
  pid_t supervisor_ = -1;
  std::optional<int> exit_code_;
};

std::filesystem::path executable_of(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
}

// A program made as a copy of its supervisor (a fork that goes on without exec) would keep the
// probe thread's lock held for ever and never report. A fresh run of the executable takes it, and
// only an exec gives the program an environment that names its supervisor from the start.
TEST_F(SupervisedProbeTest, TheFirstProgramIsAFreshRunOfTheExecutableWithTheStartsArguments) {
  start({"kestrowmark://settings", "--automation"});
  auto first = await_reports(1);
  ASSERT_TRUE(first) << "the program did not come up: it waits for a lock held at its start";
  const ProgramReport& program = first->front();
  EXPECT_EQ(program.parent, supervisor_);
  EXPECT_EQ(program.args, (std::vector<std::string>{"kestrowmark://settings", "--automation"}))
      << "the first start keeps its link and is not marked as a restart";
  EXPECT_NE(std::ranges::find(program.environment,
                              "KESTROWMARK_SUPERVISOR=" + std::to_string(supervisor_)),
            program.environment.end());
  EXPECT_EQ(program.inherits, "nothing")
      << "what the program starts (a browser for a link) does not get the variable";
  EXPECT_EQ(executable_of(program.pid), executable_of(supervisor_));
  EXPECT_FALSE(executable_of(program.pid).empty());
  // Named as the program is, so that a user finds it by that name.
  auto name_of = [](pid_t pid) {
    return km::testing::slurp("/proc/" + std::to_string(pid) + "/comm");
  };
  EXPECT_EQ(name_of(program.pid), name_of(supervisor_));

  // An end asked for reaches the program, and the supervisor ends as it did.
  ASSERT_EQ(::kill(supervisor_, SIGTERM), 0);
  EXPECT_EQ(await_supervisor_exit(), 128 + SIGTERM);
}

TEST_F(SupervisedProbeTest, AProgramEndedByAFaultIsStartedAgainWithoutItsLinksAndMarked) {
  if (km::testing::kSanitized)
    GTEST_SKIP() << "under the sanitizers a fault is left ended, for its report";
  start({"kestrowmark://settings", "--crash-first"});
  auto both = await_reports(2);
  ASSERT_TRUE(both) << "the program was not started again";
  EXPECT_EQ((*both)[0].args, (std::vector<std::string>{"kestrowmark://settings", "--crash-first"}));
  EXPECT_EQ((*both)[1].args,
            (std::vector<std::string>{"--crash-first", std::string(kRestartedOption)}));
  EXPECT_EQ((*both)[1].parent, supervisor_);
  ASSERT_EQ(::kill(supervisor_, SIGTERM), 0);
  EXPECT_EQ(await_supervisor_exit(), 128 + SIGTERM);
}

// A closed terminal sends SIGHUP to its programs' process group. Started under nohup, the
// supervisor and its program let it pass and a later SIGTERM is what ends them; otherwise the
// SIGHUP does. The exit code says which signal ended the program.
TEST_F(SupervisedProbeTest, AHangUpEndsTheProgramUnlessTheStartIgnoredIt) {
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "started ignoring SIGHUP" : "started heeding SIGHUP");
    end_and_forget();
    start({}, {.hangup_ignored = ignored});
    auto program = await_reports(1);
    ASSERT_TRUE(program);
    EXPECT_EQ(program->front().hangup_ignored, ignored);
    ASSERT_EQ(::kill(-supervisor_, SIGHUP), 0);
    if (ignored) {
      ASSERT_EQ(::kill(-supervisor_, SIGTERM), 0);
    }
    EXPECT_EQ(await_supervisor_exit(), 128 + (ignored ? SIGTERM : SIGHUP));
  }
}

// A file manager moved the program's folder while it ran (or a package update removed the
// file): a program that ends by a fault is started again from the running executable, under its
// own name.
TEST_F(SupervisedProbeTest, AProgramWhoseFileWasMovedAwayIsStartedAgain) {
  if (km::testing::kSanitized)
    GTEST_SKIP() << "under the sanitizers a fault is left ended, for its report";
  km::testing::TempDir installed;
  km::testing::TempDir moved;
  const auto file = installed.path() / "km-probe";
  std::filesystem::copy_file(KM_SUPERVISOR_PROBE, file);
  start({"--automation"}, {.executable = file});
  auto first = await_reports(1);
  ASSERT_TRUE(first);
  std::filesystem::rename(file, moved.path() / "km-probe");
  ASSERT_EQ(::kill(first->front().pid, SIGSEGV), 0);
  auto both = await_reports(2);
  ASSERT_TRUE(both) << "the program was not started again; the supervisor ended with "
                    << await_supervisor_exit().value_or(-1);
  const ProgramReport& again = (*both)[1];
  EXPECT_EQ(again.parent, supervisor_);
  EXPECT_EQ(again.args, (std::vector<std::string>{"--automation", std::string(kRestartedOption)}));
  EXPECT_EQ(again.name, "km-probe");
  EXPECT_EQ(executable_of(again.pid), moved.path() / "km-probe");
  ASSERT_EQ(::kill(supervisor_, SIGTERM), 0);
  EXPECT_EQ(await_supervisor_exit(), 128 + SIGTERM);
}

// Started with standard input, output and error closed, the supervisor and its program have
// them on /dev/null, not on the first files the program opens.
TEST_F(SupervisedProbeTest, ClosedStandardDescriptorsAreOpenedOnTheNullDevice) {
  start({}, {.standard_closed = true});
  auto program = await_reports(1);
  ASSERT_TRUE(program);
  EXPECT_EQ(program->front().descriptors, "/dev/null /dev/null /dev/null");
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink(
                  "/proc/" + std::to_string(supervisor_) + "/fd/" + std::to_string(fd), ec)
                  .string(),
              "/dev/null");
  }
}

// An installed update takes over the program's process: the new program runs under the same
// supervisor, as its program (it reports from that process), and starts no program of its own.
TEST_F(SupervisedProbeTest, TheUpdatesNewProgramRunsUnderTheSameSupervisor) {
  start({"--update-once"});
  auto first = await_reports(1);
  ASSERT_TRUE(first);
  std::optional<ProgramReport> updated;
  ASSERT_TRUE(km::testing::eventually([&] {
    for (const auto& report : reports()) {
      if (report.updated) updated = report;
    }
    return updated.has_value();
  })) << "the new program did not report";
  EXPECT_EQ(updated->pid, first->front().pid);
  EXPECT_EQ(updated->parent, supervisor_);
  EXPECT_EQ(updated->inherits, "nothing");
  ASSERT_EQ(::kill(supervisor_, SIGTERM), 0);
  EXPECT_EQ(await_supervisor_exit(), 128 + SIGTERM);
}

}  // namespace
}  // namespace km::main
