// Two devices syncing through a real file-sync tool: two Syncthing instances on the loopback
// interface, each sharing its own copy of the sync folder.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "commands/analytics_commands.h"
#include "support/db_fixture.h"
#include "support/log_capture.h"
#include "support/sync_devices.h"

namespace km::sync {
namespace {

namespace fs = std::filesystem;
using km::testing::must;
using testing::Device;
using testing::kDayStart;
using testing::kNoon;

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// One Syncthing instance with its home and its copy of the shared folder.
struct Instance {
  fs::path home;
  fs::path folder;
  int port = 0;
  std::string id;
  pid_t pid = -1;

  void generate() {
    ASSERT_EQ(std::system(("syncthing generate --no-default-folder --skip-port-probing --home='" +
                           home.string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    id = run_output("syncthing --home='" + home.string() + "' --device-id 2>/dev/null");
    ASSERT_FALSE(id.empty());
    port = free_port();
    fs::create_directories(folder / ".stfolder");
  }

  void configure(const Instance& peer) {
    auto device = [](const Instance& i, const std::string& name) {
      return "<device id=\"" + i.id + "\" name=\"" + name +
             "\" compression=\"metadata\" introducer=\"false\"><address>tcp://127.0.0.1:" +
             std::to_string(i.port) +
             "</address><autoAcceptFolders>false</autoAcceptFolders>"
             "</device>";
    };
    const std::string config =
        "<configuration version=\"36\">"
        "<folder id=\"km-sync\" label=\"km\" path=\"" +
        folder.string() +
        "\" type=\"sendreceive\" rescanIntervalS=\"1\" fsWatcherEnabled=\"false\" "
        "ignorePerms=\"true\"><device id=\"" +
        id + "\"></device><device id=\"" + peer.id +
        "\"></device><minDiskFree unit=\"%\">0</minDiskFree></folder>" + device(*this, "self") +
        device(peer, "peer") +
        "<gui enabled=\"false\" tls=\"false\"><address>127.0.0.1:0</address></gui>"
        "<options><listenAddress>tcp://127.0.0.1:" +
        std::to_string(port) +
        "</listenAddress><globalAnnounceEnabled>false</globalAnnounceEnabled>"
        "<localAnnounceEnabled>false</localAnnounceEnabled><relaysEnabled>false</relaysEnabled>"
        "<natEnabled>false</natEnabled><urAccepted>-1</urAccepted>"
        "<autoUpgradeIntervalH>0</autoUpgradeIntervalH>"
        "<crashReportingEnabled>false</crashReportingEnabled><startBrowser>false</startBrowser>"
        "<minHomeDiskFree unit=\"%\">0</minHomeDiskFree></options></configuration>";
    testing::write_text(home / "config.xml", config);
  }

  void start() {
    pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      const std::string log = (home / "syncthing.log").string();
      freopen(log.c_str(), "w", stdout);
      freopen(log.c_str(), "a", stderr);
      setenv("STNOUPGRADE", "1", 1);
      setenv("HOME", home.c_str(), 1);
      execlp("syncthing", "syncthing", "serve", "--no-browser", "--no-restart",
             "--no-default-folder", ("--home=" + home.string()).c_str(), nullptr);
      _exit(127);
    }
  }

  ~Instance() {
    if (pid > 0) {
      kill(-pid, SIGTERM);
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
};

// Waits until the file exists in the folder with the text it has at the source.
bool arrives(const fs::path& source, const fs::path& copy) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(copy) && testing::read_text(copy) == testing::read_text(source)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

TEST(SyncthingSync, TwoDevicesSeeEachOthersDayThroughTheTool) {
  km::testing::ScopedTimeZone utc("UTC");
  km::testing::TempDir root;
  Instance a;
  a.home = root.path() / "home-a";
  a.folder = root.path() / "shared-a";
  Instance b;
  b.home = root.path() / "home-b";
  b.folder = root.path() / "shared-b";
  a.generate();
  b.generate();
  a.configure(b);
  b.configure(a);
  a.start();
  b.start();

  Device pc_a("PC-A"), pc_b("PC-B");
  pc_a.add_buckets();
  pc_b.add_buckets();
  testing::enable_sync(pc_a, a.folder);
  testing::enable_sync(pc_b, b.folder);
  const std::string data = R"({"app":"editor","title":"notes"})";
  pc_a.add_event("kestrowmark-window_PC-A", kNoon - 3600, kNoon - 1800, data);
  pc_b.add_event("kestrowmark-window_PC-B", kNoon - 7200, kNoon - 6600, data);
  pc_a.add_event("kestrowmark-afk_PC-A", kNoon - 3600, kNoon - 1800, R"({"status":"not-afk"})");
  pc_b.add_event("kestrowmark-afk_PC-B", kNoon - 7200, kNoon - 6600, R"({"status":"not-afk"})");
  ASSERT_EQ(must(pc_a.pass(kNoon)), SyncOutcome::Ran);
  ASSERT_EQ(must(pc_b.pass(kNoon)), SyncOutcome::Ran);

  // What the tool leaves behind: its temporary files and conflict copies, here carrying another
  // day that must not be imported.
  testing::write_text(a.folder / "PC-A/.syncthing.2025-03-09.json.tmp", "{ partial");
  const std::string rogue = testing::read_text(a.folder / "PC-A/2025-03-09.json");
  std::string conflict = rogue;
  conflict.replace(
      conflict.find("\"events\": []"), 12,
      R"("events": [{"timestamp": "2025-03-09T05:00:00Z", "duration": 60.0, "data": {}}])");
  testing::write_text(a.folder / "PC-A/2025-03-09.sync-conflict-20250309-120000-ABCDEFG.json",
                      conflict);

  ASSERT_TRUE(arrives(a.folder / "PC-A/2025-03-09.json", b.folder / "PC-A/2025-03-09.json"))
      << testing::read_text(b.home / "syncthing.log");
  ASSERT_TRUE(arrives(b.folder / "PC-B/2025-03-09.json", a.folder / "PC-B/2025-03-09.json"))
      << testing::read_text(a.home / "syncthing.log");
  ASSERT_TRUE(arrives(a.folder / "PC-A/2025-03-09.sync-conflict-20250309-120000-ABCDEFG.json",
                      b.folder / "PC-A/2025-03-09.sync-conflict-20250309-120000-ABCDEFG.json"));

  km::testing::LogCapture logs;
  ASSERT_EQ(must(pc_a.pass(kNoon + 60)), SyncOutcome::Ran);
  ASSERT_EQ(must(pc_b.pass(kNoon + 60)), SyncOutcome::Ran);
  for (Device* d : {&pc_a, &pc_b}) {
    auto self = d->as_self();
    util::ManualClock clock;
    clock.set_secs(kNoon + 60);
    auto all = must(commands::get_analytics(d->db(), "day", "2025-03-09", "all", clock));
    EXPECT_EQ(all.total_active, 1800 + 600) << d->name();
  }
  EXPECT_EQ(pc_b.count("SELECT COUNT(*) FROM events WHERE bucket_id LIKE '%PC-A' AND "
                       "starttime = " +
                       std::to_string(kDayStart + 3600)),
            0);
  EXPECT_FALSE(logs.contains("parse failed"));
}

}  // namespace
}  // namespace km::sync
