#include "main/supervisor.h"

#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "util/log.h"

// Under the sanitizers a report aborts the program: it stays ended, so that a test sees it.
#if defined(__SANITIZE_ADDRESS__)
#define KM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KM_SANITIZED 1
#endif
#endif
#ifndef KM_SANITIZED
#define KM_SANITIZED 0
#endif

namespace km::main {
namespace {

constexpr const char* kLogTarget = "km::main::supervisor";
// Names the supervisor's process id in its program's environment. The program is supervised
// when its parent is that process: a program started from a window of this one (a terminal) has
// the variable too, but another parent, and supervises itself.
constexpr const char* kSupervisorVariable = "KESTROWMARK_SUPERVISOR";

// Signals a fault raises: the program did not choose to end.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL,  SIGFPE,  SIGABRT,
                                 SIGTRAP, SIGSYS, SIGPIPE, SIGXCPU, SIGXFSZ};
// Signals that ask a program to end, which the supervisor passes on and then ends itself.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::atomic<pid_t> running_program{0};
volatile sig_atomic_t termination_asked = 0;

void pass_on(int signal) {
  termination_asked = 1;
  const pid_t program = running_program.load();
  if (program > 0) ::kill(program, signal);
}

void set_end_signal_handlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndSignals) ::sigaction(signal, &action, nullptr);
}

sigset_t end_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndSignals) sigaddset(&set, signal);
  return set;
}

// In a new program process: the signals as a program has them, and the end of the supervisor
// (killed itself, by a driver or a user) ends the program too.
bool become_program(pid_t supervisor, const sigset_t& previous_mask) {
  set_end_signal_handlers(SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  return ::getppid() == supervisor;
}

std::optional<pid_t> supervisor_of_this_process() {
  const char* text = std::getenv(kSupervisorVariable);
  if (text == nullptr) return std::nullopt;
  pid_t pid = 0;
  const char* end = text + std::strlen(text);
  auto [at, failed] = std::from_chars(text, end, pid);
  if (failed != std::errc() || at != end || pid <= 0) return std::nullopt;
  return pid;
}

// Starts the program. The first start goes on in the forked process itself (nothing has run
// yet that it would have to undo); a restart runs the program file again, which is the new
// release when an update was installed meanwhile. Returns the program's process id; 0 in the
// forked process of the first start, which goes on with main().
std::optional<pid_t> start_program(const std::filesystem::path& program,
                                   const std::vector<std::string>* restart_args) {
  const pid_t supervisor = ::getpid();
  const sigset_t blocked = end_signal_set();
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &blocked, &previous);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    log::error(kLogTarget, fmt::format("cannot start the program: {}", std::strerror(error)));
    return std::nullopt;
  }
  if (child == 0) {
    if (!become_program(supervisor, previous)) ::_exit(0);
    if (restart_args == nullptr) return 0;
    std::vector<std::string> owned{program.string()};
    owned.insert(owned.end(), restart_args->begin(), restart_args->end());
    std::vector<char*> argv;
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(owned[0].c_str(), argv.data());
    log::error(kLogTarget,
               fmt::format("cannot start {} again: {}", program.string(), std::strerror(errno)));
    ::_exit(127);
  }
  running_program = child;
  // An end asked for while no program ran reaches this one.
  if (termination_asked != 0) ::kill(child, SIGTERM);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return child;
}

std::optional<ProgramEnd> wait_for_end(pid_t program) {
  int status = 0;
  while (::waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  running_program = 0;
  if (WIFSIGNALED(status)) return ProgramEnd{.signalled = true, .value = WTERMSIG(status)};
  return ProgramEnd{.signalled = false, .value = WEXITSTATUS(status)};
}

int exit_code_of(const ProgramEnd& end) { return end.signalled ? 128 + end.value : end.value; }

}  // namespace

bool ended_by_fault(const ProgramEnd& end) {
  return end.signalled && std::ranges::find(kFaultSignals, end.value) != std::end(kFaultSignals);
}

std::string describe_end(const ProgramEnd& end) {
  if (!end.signalled) return fmt::format("exit code {}", end.value);
  const char* name = ::strsignal(end.value);
  return fmt::format("signal {} ({})", end.value, name != nullptr ? name : "unknown");
}

RestartDecision RestartRule::after_end(const ProgramEnd& end, bool asked, Clock::time_point now) {
  if (!end.signalled) return {};
  if (asked || !ended_by_fault(end)) {
    return {.restart = false,
            .reason =
                fmt::format("the program ended by {}; it is not started again", describe_end(end))};
  }
  while (!restarts_.empty() && now - restarts_.front() >= window_) restarts_.pop_front();
  if (std::ssize(restarts_) >= max_restarts_) {
    return {.restart = false,
            .reason = fmt::format("the program ended by {}; after {} restarts within {} s it is "
                                  "not started again",
                                  describe_end(end), restarts_.size(), window_.count())};
  }
  restarts_.push_back(now);
  return {
      .restart = true,
      .reason = fmt::format("the program ended by {}; starting it again in the tray "
                            "(restart {} of at most {} within {} s)",
                            describe_end(end), restarts_.size(), max_restarts_, window_.count())};
}

std::vector<std::string> restart_arguments(std::span<const std::string> args) {
  std::vector<std::string> kept;
  for (const auto& arg : args) {
    if (arg.starts_with("--") && arg != kRestartedOption) kept.push_back(arg);
  }
  kept.emplace_back(kRestartedOption);
  return kept;
}

std::vector<std::string> without_restart_mark(std::span<const std::string> args) {
  std::vector<std::string> kept;
  for (const auto& arg : args) {
    if (arg != kRestartedOption) kept.push_back(arg);
  }
  return kept;
}

std::optional<int> supervise(int argc, char** argv) {
  if (auto supervisor = supervisor_of_this_process(); supervisor && *supervisor == ::getppid()) {
    // A program the supervisor started again, or the update's new program in its place.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != *supervisor) return 0;
    return std::nullopt;
  }
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without its own file the program cannot be started again: it runs unsupervised.
  if (ec || program.empty()) return std::nullopt;
  ::setenv(kSupervisorVariable, std::to_string(::getpid()).c_str(), /*overwrite=*/1);
  set_end_signal_handlers(pass_on);

  std::optional<pid_t> child = start_program(program, nullptr);
  if (!child) {
    // No process for the program: it runs here, unsupervised, rather than not at all.
    set_end_signal_handlers(SIG_DFL);
    ::unsetenv(kSupervisorVariable);
    return std::nullopt;
  }
  if (*child == 0) return std::nullopt;
  const std::vector<std::string> args =
      restart_arguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  RestartRule rule(KM_SANITIZED ? 0 : kMaxRestarts);
  while (true) {
    std::optional<ProgramEnd> end = wait_for_end(*child);
    if (!end) return 1;
    RestartDecision decision =
        rule.after_end(*end, termination_asked != 0, RestartRule::Clock::now());
    if (!decision.reason.empty()) log::warn(kLogTarget, decision.reason);
    if (!decision.restart) return exit_code_of(*end);
    child = start_program(program, &args);
    if (!child) return exit_code_of(*end);
  }
}

}  // namespace km::main
