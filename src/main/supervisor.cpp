#include "main/supervisor.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "app/app_paths.h"
#include "main/supervisor_notice.h"
#include "platform/linux/libnotify_notifications.h"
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
// when its parent is that process. The program takes the variable out of its environment at
// once, so that nothing it starts (a browser for a link, the model server) inherits it; should
// something have it all the same (a terminal started from a program that still had it), its
// parent is another process, and it supervises itself.
constexpr const char* kSupervisorVariable = "KESTROWMARK_SUPERVISOR";
// The running executable itself, even when its file was removed since it started.
constexpr const char* kOwnExecutable = "/proc/self/exe";

// Signals a fault raises: the program did not choose to end.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL,  SIGFPE,  SIGABRT,
                                 SIGTRAP, SIGSYS, SIGPIPE, SIGXCPU, SIGXFSZ};
// Signals that ask a program to end, which the supervisor passes on and then ends itself.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Any thread of the supervisor may take a signal (the engine's libraries start some of their
// own), hence atomics that are lock-free and so safe in a handler.
std::atomic<pid_t> running_program{0};
std::atomic<int> termination_asked{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// The supervisor of this process, once supervise() found that it runs under one.
std::atomic<pid_t> own_supervisor{0};

// Standard input, output and error that the start left closed are opened on /dev/null: the
// numbers would otherwise go to the first files the program opens (its display connections, an
// event descriptor), and a diagnostic or a library's read would reach one of them.
void open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, as the ones below it are open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// A program started through the running executable's link is named after the link ("exe");
// it takes the name of its file, as a start by path gives it.
void name_after_own_file() {
  std::error_code ec;
  std::string file = std::filesystem::read_symlink(kOwnExecutable, ec).filename().string();
  constexpr std::string_view kRemoved = " (deleted)";
  if (file.ends_with(kRemoved)) file.resize(file.size() - kRemoved.size());
  if (!ec && !file.empty()) ::prctl(PR_SET_NAME, file.c_str());
}

void pass_on(int signal) {
  termination_asked = 1;
  const pid_t program = running_program.load();
  if (program > 0) ::kill(program, signal);
}

// The end signals this process was started without ignoring. One started ignored (SIGHUP under
// nohup) is left so: the user asked that it should not end the program.
std::vector<int> end_signals_heeded() {
  std::vector<int> heeded;
  for (int signal : kEndSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    heeded.push_back(signal);
  }
  return heeded;
}

void set_handlers(std::span<const int> signals, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal : signals) ::sigaction(signal, &action, nullptr);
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

// Runs the executable as a new process with the arguments (argv[0] first). No code of this
// process runs in the new one: posix_spawn execs at once, without the fork handlers of the
// libraries, so no lock of another thread can be carried over. Caught signals start at their
// defaults, ignored ones stay ignored, and the signal mask is this process's as it was before
// the end signals were blocked. Returns the process id, or the error.
std::expected<pid_t, int> start_program(const char* executable, std::span<const std::string> args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : kEndSignals) sigaddset(&blocked, signal);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &previous);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  const int error = ::posix_spawn(&child, executable, nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error == 0) {
    running_program = child;
    // An end asked for while no program ran reaches this one.
    if (termination_asked != 0) ::kill(child, SIGTERM);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) return std::unexpected(error);
  return child;
}

// By its path, so that the program keeps its name (a process is named after the file it runs)
// and a restart after an update runs the new file; through the running executable when the
// path no longer leads to a program (its file was moved or removed since).
std::expected<pid_t, int> start_program_file(const std::filesystem::path& program,
                                             std::span<const std::string> args) {
  auto child = start_program(program.c_str(), args);
  if (!child) child = start_program(kOwnExecutable, args);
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

// Tells the user on the desktop; the log line of the decision is written already.
void tell_user_given_up() {
  auto notifications = platform::linux_os::make_libnotify_notifications("Kestrowmark");
  const std::filesystem::path data_dir = app::app_data_dir().value_or(std::filesystem::path());
  if (auto shown = notify_given_up(*notifications, data_dir); !shown) {
    log::warn(kLogTarget, fmt::format("the user could not be told that the program is not "
                                      "started again: {}",
                                      app_error_message(shown.error())));
  }
}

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
            .given_up = true,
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

std::vector<std::string> supervised_environment() {
  const pid_t supervisor = own_supervisor.load();
  if (supervisor <= 0) return {};
  return {fmt::format("{}={}", kSupervisorVariable, supervisor)};
}

std::optional<int> supervise(int argc, char** argv) {
  open_missing_standard_descriptors();
  const std::optional<pid_t> supervisor = supervisor_of_this_process();
  ::unsetenv(kSupervisorVariable);
  if (supervisor && *supervisor == ::getppid()) {
    // A program the supervisor started, or the update's new program in its place.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The supervisor ended before the death signal was set: nothing would end this program.
    if (::getppid() != *supervisor) return 0;
    own_supervisor = *supervisor;
    name_after_own_file();
    return std::nullopt;
  }
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink(kOwnExecutable, ec);
  // Without its own file the program cannot be started again: it runs unsupervised.
  if (ec || program.empty()) return std::nullopt;
  const std::vector<std::string> first_args(argv, argv + argc);
  std::vector<std::string> again_args{program.string()};
  std::ranges::copy(restart_arguments(std::span(first_args).subspan(std::min<size_t>(argc, 1))),
                    std::back_inserter(again_args));

  ::setenv(kSupervisorVariable, std::to_string(::getpid()).c_str(), /*overwrite=*/1);
  const std::vector<int> heeded = end_signals_heeded();
  set_handlers(heeded, pass_on);
  auto child = start_program_file(program, first_args);
  if (!child) {
    // No process for the program: it runs here, unsupervised, rather than not at all.
    log::warn(kLogTarget, fmt::format("cannot start the program under its supervisor, it runs "
                                      "unsupervised: {}",
                                      std::strerror(child.error())));
    set_handlers(heeded, SIG_DFL);
    ::unsetenv(kSupervisorVariable);
    return std::nullopt;
  }
  RestartRule rule(KM_SANITIZED ? 0 : kMaxRestarts);
  while (true) {
    std::optional<ProgramEnd> end = wait_for_end(*child);
    if (!end) return 1;
    RestartDecision decision =
        rule.after_end(*end, termination_asked != 0, RestartRule::Clock::now());
    if (!decision.reason.empty()) log::warn(kLogTarget, decision.reason);
    if (decision.given_up) tell_user_given_up();
    if (!decision.restart) return exit_code_of(*end);
    child = start_program_file(program, again_args);
    if (!child) {
      log::error(kLogTarget, fmt::format("cannot start {} again: {}", program.string(),
                                         std::strerror(child.error())));
      tell_user_given_up();
      return exit_code_of(*end);
    }
  }
}

}  // namespace km::main
