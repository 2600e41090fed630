// tests/run-x11 seen from outside, on a machine with the desktop portals: the run's exit status
// is the command's, and nothing the run started outlives it (the private bus's services, the
// document portal's FUSE folder in the private runtime folder, the runtime folder itself).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait.h"

extern char** environ;

namespace km::testing {
namespace {

// Asks the private bus for the document portal, the way a program that shares a file would,
// and notes its process; "no-portal" when it cannot start on this machine.
constexpr const char* kStartPortal = R"(
start_portal() {
  if ! gdbus call --session --dest org.freedesktop.portal.Documents \
      --object-path /org/freedesktop/portal/documents \
      --method org.freedesktop.portal.Documents.GetMountPoint >/dev/null; then
    touch "$KM_MARKS/no-portal"
    exit 0
  fi
  mountpoint -q "$XDG_RUNTIME_DIR/doc" || { touch "$KM_MARKS/no-portal"; exit 0; }
  local pid
  pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.portal.Documents)
  pid=${pid#*uint32 }
  portal=${pid%%,*}
  echo "$portal" >>"$KM_MARKS/pids"
}
)";

std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const auto& item : extra) {
      if (text.substr(0, text.find('=') + 1) == item.substr(0, item.find('=') + 1)) replaced = true;
    }
    if (!replaced) env.push_back(text);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<pid_t> noted_pids(const std::filesystem::path& marks) {
  std::vector<pid_t> pids;
  std::ifstream in(marks / "pids");
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// Gone, or a zombie that whoever adopted it will reap.
bool running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (stat.empty()) return false;
  size_t close = stat.rfind(") ");
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") != 0;
}

std::vector<std::string> mounts_below(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::ifstream in("/proc/self/mounts");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string source, target;
    fields >> source >> target;
    if (target.starts_with(folder.string() + "/")) found.push_back(target);
  }
  return found;
}

class RunX11Test : public ::testing::Test {
 protected:
  // Runs the harness on `script`; -1 when it did not end within a bound far beyond what a slow
  // machine needs (it is then killed, with what it left behind).
  int run(const std::string& script) {
    std::string harness = std::string(KM_SOURCE_DIR) + "/tests/run-x11";
    std::string body = std::string(kStartPortal) + script;
    std::vector<std::string> args{harness, "bash", "-c", body};
    auto env =
        environment_with({"TMPDIR=" + tmp_.path().string(), "KM_MARKS=" + marks_.path().string()});
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return -2;
    int status = 0;
    bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                            std::chrono::seconds(120));
    if (!ended) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      for (pid_t left : noted_pids(marks_.path())) kill(left, SIGKILL);
      for (const auto& target : mounts_below(tmp_.path())) umount2(target.c_str(), MNT_DETACH);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  TempDir tmp_;    // the harness's TMPDIR: its runtime folder is made here
  TempDir marks_;  // what the command notes for the test
};

TEST_F(RunX11Test, EndsWithTheCommandsStatusAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    const char* script;
    int status;
  };
  const Case cases[] = {
      {"the portal quits with the bus", "start_portal", 0},
      // Stopped, it stands for a portal that has not quit yet when the clean-up begins.
      {"the portal has not quit at the clean-up", "start_portal; kill -STOP \"$portal\"", 0},
      {"a failing command", "start_portal; exit 3", 3},
      {"a process the command left running",
       "start_portal; sleep 600 </dev/null >/dev/null 2>&1 & echo $! >>\"$KM_MARKS/pids\"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(marks_.path() / "pids");
    int status = run(c.script);
    if (std::filesystem::exists(marks_.path() / "no-portal")) {
      GTEST_SKIP() << "the document portal cannot start here (xdg-desktop-portal, /dev/fuse)";
    }
    ASSERT_NE(status, -1) << "the harness did not end";
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(mounts_below(tmp_.path()), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.path())) << "the runtime folder is still there";
    auto pids = noted_pids(marks_.path());
    EXPECT_FALSE(pids.empty());
    for (pid_t pid : pids) EXPECT_FALSE(running(pid)) << "process " << pid << " outlived the run";
  }
}

}  // namespace
}  // namespace km::testing
