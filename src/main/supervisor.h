// The program runs under a small parent of its own, the supervisor: when the program ends by a
// fault (a crash or an abort, such as the page engine's when a web process ends before it has
// said who it is), the supervisor starts it again, hidden in the tray, so that recording goes on.
// A normal exit (the tray's Quit, a second start that handed over, a start-up failure), a
// termination asked for (the session's SIGTERM at logout, Ctrl+C in a terminal, a kill -9) and
// the update's restart (the new program takes over the same process) are not faults. A program
// that keeps failing is given up after a few restarts a minute.
//
// The supervisor does nothing else: it holds no window, bus name, database or lock; a second
// start is a second supervisor whose program hands over and exits, and so does it. It is the
// same executable as the program, so it has the page engine's libraries loaded, and with them
// threads of theirs (a memory scavenger starts before main()): a process made by copying it
// inherits whatever lock such a thread held at that moment, held for ever. So every program,
// the first one too, is a fresh run of the executable, and the supervisor itself only starts,
// waits and tells: it never initialises the toolkit or the engine.
//
// A signal the program was started with ignored (SIGHUP under nohup) stays ignored by the
// supervisor and by every program it starts. When it gives up on a program that keeps failing,
// the user is told on the desktop, not only on standard error.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace km::main {

// The option the supervisor gives a program it starts again: it starts hidden in the tray and
// waits a moment for the data folder's lock, which the ended program may not have let go of yet.
inline constexpr std::string_view kRestartedOption = "--restarted";

// At most this many restarts within the window; the next fault ends the supervision.
inline constexpr int kMaxRestarts = 3;
inline constexpr std::chrono::seconds kRestartWindow{60};

// How the program's process ended, as waitpid tells it.
struct ProgramEnd {
  bool signalled = false;  // ended by a signal rather than by exiting
  int value = 0;           // the exit code, or the signal's number
};

// Whether an end is a fault: a signal that a crash or an abort raises, not one that asks a
// program to end.
bool ended_by_fault(const ProgramEnd& end);

// How an end reads in the log: "exit code 1", "signal 5 (Trace/breakpoint trap)".
std::string describe_end(const ProgramEnd& end);

struct RestartDecision {
  bool restart = false;
  // A fault came too often and the program is left ended: the user is to be told.
  bool given_up = false;
  // Why, for the log; empty when there is nothing to say (a normal exit).
  std::string reason;
};

// Decides, end by end, whether the program is started again; remembers the restarts it allowed.
class RestartRule {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RestartRule(int max_restarts = kMaxRestarts,
                       std::chrono::seconds window = kRestartWindow)
      : max_restarts_(max_restarts), window_(window) {}

  // termination_asked: the supervisor itself was asked to end (and passed it on).
  RestartDecision after_end(const ProgramEnd& end, bool termination_asked, Clock::time_point now);

 private:
  int max_restarts_;
  std::chrono::seconds window_;
  std::deque<Clock::time_point> restarts_;
};

// The arguments (without the program's path) of a program started again: the options of the
// first start, without its links (a link is acted on once), and kRestartedOption.
std::vector<std::string> restart_arguments(std::span<const std::string> args);

// The arguments without kRestartedOption: what the update's new program gets, which shows its
// window as a start does.
std::vector<std::string> without_restart_mark(std::span<const std::string> args);

// What the update's new program, which takes over this process, adds to its environment so as
// to run under this program's supervisor: the variable naming it, taken out of this process's
// own environment by supervise(). Empty when this process runs unsupervised.
std::vector<std::string> supervised_environment();

// Runs the supervision when this process is not already the program under a supervisor. Returns
// the code the supervisor ends with (the program's own exit code, or 128 + the signal), or none
// in the process that is the program and goes on with main(): one the supervisor started, or
// this one when no program could be started (it then runs unsupervised rather than not at all).
// The first program gets this start's own arguments, links included; only restarts are marked.
std::optional<int> supervise(int argc, char** argv);

}  // namespace km::main
