// A program under the real supervisor (main/supervisor.h), for the supervisor's tests. Before it
// lets the supervisor start anything, a thread of its own takes a lock and keeps it until the
// program asks for it, as the page engine's threads hold theirs in the real program: a program
// made as a copy of its supervisor would wait for that lock for ever.
//
// The program writes what it was started as to "<KM_PROBE_DIR>/<pid>" (parent, arguments, the
// environment it was started with, what of the supervisor's variable its own children would
// inherit, its standard descriptors, its name, whether SIGHUP is ignored), then waits until it
// is ended. With --crash-first it aborts instead, once: the first program leaves
// "<KM_PROBE_DIR>/crashed". With --update-once it takes over its own process with its file as
// an installed update does, once ("<KM_PROBE_DIR>/updated"), and the new program reports again.
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "main/supervisor.h"
#include "updater/install.h"

namespace {

// Holds `lock` from its start until release() is called.
class LockHolder {
 public:
  explicit LockHolder(std::mutex& lock) : thread_([this, &lock] { hold(lock); }) {
    std::unique_lock state(state_);
    changed_.wait(state, [&] { return holding_; });
  }
  ~LockHolder() = delete;

  void release() {
    std::lock_guard state(state_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void hold(std::mutex& lock) {
    lock.lock();
    std::unique_lock state(state_);
    holding_ = true;
    changed_.notify_all();
    changed_.wait(state, [&] { return released_; });
    lock.unlock();
  }

  std::mutex state_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
  std::thread thread_;
};

std::mutex engine_lock;

}  // namespace

int main(int argc, char** argv) {
  const char* dir_text = std::getenv("KM_PROBE_DIR");
  if (dir_text == nullptr) return 2;
  const std::filesystem::path dir(dir_text);
  // Left to the end of the process: its thread may still hold the lock then.
  auto* holder = new LockHolder(engine_lock);
  if (auto supervisor_exit = km::main::supervise(argc, argv)) return *supervisor_exit;

  // Before this program opens anything of its own.
  std::string descriptors;
  for (int fd = 0; fd <= 2; ++fd) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    descriptors += " " + (ec ? std::string("closed") : target.string());
  }

  holder->release();
  { std::lock_guard taken(engine_lock); }

  std::ifstream environ_file("/proc/self/environ", std::ios::binary);
  std::string environment((std::istreambuf_iterator<char>(environ_file)), {});
  struct sigaction hangup {};
  sigaction(SIGHUP, nullptr, &hangup);
  bool crash = false;
  bool update = false;
  const bool updated = std::filesystem::exists(dir / "updated");
  {
    std::ofstream report(dir / (std::to_string(getpid()) + ".tmp"));
    report << "parent " << getppid() << '\n';
    for (int i = 1; i < argc; ++i) {
      report << "arg " << argv[i] << '\n';
      crash = crash || std::strcmp(argv[i], "--crash-first") == 0;
      update = update || std::strcmp(argv[i], "--update-once") == 0;
    }
    const char* inherited = std::getenv("KESTROWMARK_SUPERVISOR");
    report << "inherits " << (inherited != nullptr ? inherited : "nothing") << '\n';
    report << "descriptors" << descriptors << '\n';
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    report << "name " << name << '\n';
    report << "updated " << (updated ? "yes" : "no") << '\n';
    for (size_t at = 0; at < environment.size();) {
      const size_t end = environment.find('\0', at);
      report << "env " << environment.substr(at, end - at) << '\n';
      at = end == std::string::npos ? end : end + 1;
    }
    report << "hangup " << (hangup.sa_handler == SIG_IGN ? "ignored" : "heeded") << '\n';
  }
  std::filesystem::rename(dir / (std::to_string(getpid()) + ".tmp"),
                          dir / std::to_string(getpid()));
  if (crash && !std::filesystem::exists(dir / "crashed")) {
    std::ofstream(dir / "crashed") << getpid();
    std::abort();
  }
  if (update && !updated) {
    std::ofstream(dir / "updated") << getpid();
    const std::vector<std::string> args(argv + 1, argv + argc);
    (void)km::updater::exec_program_with_environment(
        std::filesystem::read_symlink("/proc/self/exe"), args, km::main::supervised_environment());
    return 3;
  }
  for (;;) pause();
}
