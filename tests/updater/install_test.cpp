#include "updater/install.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>

#include "support/temp_dir.h"
#include "support/wait.h"
#include "updater/release_server.h"

extern char** environ;

namespace km::updater {
namespace {

using testing::MinisignKeys;
using testing::read_file;
using testing::ReleaseServer;
using testing::Reply;
using testing::write_file;

// Runs the program as a child and waits: what the process hand-over does, seen from outside.
UpdateResult<void> run_and_wait(const std::filesystem::path& program,
                                const std::vector<std::string>& args) {
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return update_failure(UpdateErrorKind::Unknown, "spawn failed");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return update_failure(UpdateErrorKind::Unknown, "the new program failed");
  }
  return {};
}

// Whether the process waits in the system's sleep call.
bool sleeping(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;
#ifdef SYS_nanosleep
  if (number == SYS_nanosleep) return true;
#endif
  return number == SYS_clock_nanosleep;
}

class InstallTest : public testing::DataDirTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data_dir() / "bin");
    executable_ = data_dir() / "bin" / "kestrowmark";
    write_file(executable_, "old program");
    // The new release: a real ELF program that leaves a mark when it runs.
    package_ = data_dir() / "package";
    std::filesystem::copy_file("/usr/bin/touch", package_);
    marker_ = data_dir() / "started";
    feed_.pubkey = keys_.pubkey();
    feed_.http.ca_file = server_.ca_file();
    target_.executable = executable_;
    target_.args = {marker_.string()};
    target_.stop_model_server = [this] { ++stops_; };
    target_.resume_model_server = [this] { ++resumes_; };
    target_.exec = run_and_wait;
  }

  ReleaseRecord release(const std::string& signature, const std::string& path = "/package") {
    return ReleaseRecord{"1.0.3", std::nullopt, std::nullopt, server_.url(path), signature};
  }
  void serve_package(const std::string& content) {
    server_.serve("/package", Reply{200, content, "application/octet-stream"});
  }
  // Only the executable is left in its folder.
  void expect_folder_clean() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "bin")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"kestrowmark"});
  }

  MinisignKeys keys_{data_dir() / "keys"};
  ReleaseServer server_;
  FeedConfig feed_;
  InstallTarget target_;
  std::filesystem::path executable_, package_, marker_;
  int stops_ = 0;
  int resumes_ = 0;
};

TEST_F(InstallTest, SignedPackageReplacesTheExecutableAndTheNewProgramRuns) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    write_file(executable_, "old program");
    std::filesystem::remove(marker_);
    serve_package(read_file(package_));
    uint64_t received = 0;
    auto installed = download_and_install(release(keys_.sign(package_, legacy)), feed_, target_,
                                          [&](uint64_t n, std::optional<uint64_t> total) {
                                            received += n;
                                            EXPECT_EQ(total, std::filesystem::file_size(package_));
                                          });
    ASSERT_TRUE(installed) << installed.error().text;
    EXPECT_EQ(received, std::filesystem::file_size(package_));
    EXPECT_EQ(read_file(executable_), read_file(package_));
    EXPECT_TRUE(std::filesystem::exists(marker_)) << "the new program did not run";
    auto perms = std::filesystem::status(executable_).permissions();
    EXPECT_NE(perms & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    remove_install_leftovers(executable_);
    expect_folder_clean();
  }
  EXPECT_EQ(stops_, 2);
  EXPECT_EQ(resumes_, 0);
}

TEST_F(InstallTest, RefusedPackagesLeaveTheOldExecutable) {
  MinisignKeys other(data_dir() / "other");
  std::string content = read_file(package_);
  std::string changed = content;
  changed[content.size() / 2] ^= 1;
  std::string good = keys_.sign(package_, false);
  std::string signature_text = testing::unbase64(good);
  size_t comment = signature_text.find("\ntrusted comment: ") + 18;
  signature_text.insert(comment, "x");
  write_file(data_dir() / "text", "#!/bin/sh\n");

  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    UpdateErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"one changed byte", changed, good, UpdateErrorKind::Signature,
       "The signature verification failed"},
      {"another key", content, other.sign(package_, false), UpdateErrorKind::Signature,
       "The signature was created with a different key than the one provided"},
      {"changed trusted comment", content, testing::base64(signature_text),
       UpdateErrorKind::Signature, "The signature verification failed"},
      {"not an executable", "#!/bin/sh\n", keys_.sign(data_dir() / "text", true),
       UpdateErrorKind::Unknown, "invalid updater binary format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve_package(c.served);
    auto installed = download_and_install(release(c.signature), feed_, target_, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, c.kind);
    EXPECT_EQ(installed.error().text, c.text);
    EXPECT_EQ(read_file(executable_), "old program");
    EXPECT_FALSE(std::filesystem::exists(marker_));
    expect_folder_clean();
  }
  EXPECT_EQ(stops_, 0);
}

TEST_F(InstallTest, ProgramThatCannotStartPutsTheOldOneBack) {
  serve_package(read_file(package_));
  target_.exec = [](const std::filesystem::path&, const std::vector<std::string>&) {
    return UpdateResult<void>(update_failure(UpdateErrorKind::Unknown, "cannot start it"));
  };
  auto installed = download_and_install(release(keys_.sign(package_, false)), feed_, target_, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text, "cannot start it");
  EXPECT_EQ(read_file(executable_), "old program");
  expect_folder_clean();
  // The old program goes on, its model server free to start again.
  EXPECT_EQ(stops_, 1);
  EXPECT_EQ(resumes_, 1);
}

TEST_F(InstallTest, DownloadFailures) {
  server_.serve("/missing", Reply{404, ""});
  // The answer's head, then silence until the test is over, however late the stall is seen.
  auto silent = std::make_shared<std::atomic<bool>>(true);
  struct EndSilence {
    std::shared_ptr<std::atomic<bool>> silent;
    ~EndSilence() { *silent = false; }
  } end_silence{silent};
  server_.handle("/stalls", [silent](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/octet-stream", [silent](size_t, httplib::DataSink& sink) {
          while (*silent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          sink.done();
          return true;
        });
  });
  // A length header that the chunked body then outgrows.
  server_.handle("/overlong", [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Length", "4");
    response.set_chunked_content_provider("application/octet-stream",
                                          [](size_t, httplib::DataSink& sink) {
                                            sink.write("0123456789", 10);
                                            sink.done();
                                            return true;
                                          });
  });
  feed_.http.stall_limit = std::chrono::seconds(1);
  for (const char* path : {"/missing", "/stalls", "/overlong"}) {
    SCOPED_TRACE(path);
    auto installed = download_and_install(release("unused", path), feed_, target_, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, UpdateErrorKind::Network);
    if (std::string(path) == "/missing") {
      EXPECT_EQ(installed.error().text, "`Download request failed with status: 404 Not Found`");
    }
    if (std::string(path) == "/overlong") {
      EXPECT_EQ(installed.error().text, "the server sent more than the 4 bytes it announced");
    }
    EXPECT_EQ(read_file(executable_), "old program");
    expect_folder_clean();
  }
}

// A package that trickles in (or stalls after its first byte) would keep the download, and the
// end of the program that waits for it, going for as long as the server likes.
TEST_F(InstallTest, StopEndsTheDownloadAtOnceAndLeavesTheExecutable) {
  server_.trickle("/trickles", std::chrono::milliseconds(400));
  server_.trickle("/stalls", std::nullopt);
  for (const char* path : {"/trickles", "/stalls"}) {
    SCOPED_TRACE(path);
    std::stop_source stop;
    auto install = std::async(std::launch::async, [&] {
      return download_and_install(release("unused", path), feed_, target_, {}, stop.get_token());
    });
    ASSERT_TRUE(testing::eventually([&] { return server_.hits(path) == 1; }));
    stop.request_stop();
    ASSERT_EQ(install.wait_for(testing::kEventLimit), std::future_status::ready);
    auto installed = install.get();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, UpdateErrorKind::Network);
    EXPECT_EQ(installed.error().text, kTransferStopped);
    EXPECT_EQ(read_file(executable_), "old program");
    expect_folder_clean();
  }
  // Stopped once the package is in: the program that is ending is not replaced under itself.
  serve_package(read_file(package_));
  std::stop_source stop;
  uint64_t received = 0;
  auto installed = download_and_install(
      release(keys_.sign(package_, false)), feed_, target_,
      [&](uint64_t length, std::optional<uint64_t> total) {
        received += length;
        if (total && received == *total) stop.request_stop();
      },
      stop.get_token());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text, kTransferStopped);
  EXPECT_EQ(read_file(executable_), "old program");
  EXPECT_FALSE(std::filesystem::exists(marker_));
  expect_folder_clean();
  EXPECT_EQ(stops_, 0) << "the model server is stopped only for a hand-over";
}

TEST_F(InstallTest, PackagesOfEndedDownloadsAreRemovedAtStart) {
  const std::filesystem::path bin = data_dir() / "bin";
  // A program killed mid-download leaves its package; one still downloading holds its lock.
  for (const char* name :
       {".kestrowmark.update-Ab12Cd", ".kestrowmark.update-Xy34Zw", ".kestrowmark.previous",
        ".kestrowmark.update-notes.txt", "other.update-Ab12Cd"}) {
    write_file(bin / name, "x");
  }
  std::filesystem::create_directory(bin / ".kestrowmark.update-Folder");
  const int writing = ::open((bin / ".kestrowmark.update-Xy34Zw").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writing, 0);
  ASSERT_EQ(::flock(writing, LOCK_EX), 0);
  remove_install_leftovers(executable_);
  ::close(writing);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(bin)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"kestrowmark", ".kestrowmark.update-Xy34Zw",
                                          ".kestrowmark.update-notes.txt", "other.update-Ab12Cd",
                                          ".kestrowmark.update-Folder"}));
}

TEST_F(InstallTest, PackageIsFetchedOnlyOverHttps) {
  // The signature does not cover the version: over plain http, whoever can change the download
  // can hand over an older signed release.
  ReleaseServer plain(testing::Transport::PlainHttp);
  plain.serve("/package", Reply{200, read_file(package_), "application/octet-stream"});
  server_.handle("/moved", [&plain](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.url("/package"));
  });
  struct Case {
    const char* name;
    std::string url;
    UpdateErrorKind kind;
    std::string text;  // empty: the HTTP client's own
  };
  const Case cases[] = {
      {"http address", plain.url("/package"), UpdateErrorKind::Unknown,
       "The package address must use a secure protocol like `https`: " + plain.url("/package")},
      {"https address sending on to http", server_.url("/moved"), UpdateErrorKind::Network, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseRecord record{"1.0.3", std::nullopt, std::nullopt, c.url, keys_.sign(package_, false)};
    auto installed = download_and_install(record, feed_, target_, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, c.kind);
    if (!c.text.empty()) {
      EXPECT_EQ(installed.error().text, c.text);
    }
    EXPECT_EQ(plain.hits("/package"), 0);
    EXPECT_EQ(read_file(executable_), "old program");
    EXPECT_FALSE(std::filesystem::exists(marker_));
    expect_folder_clean();
  }
  EXPECT_EQ(stops_, 0);
}

// The installing process of the test below. A fork of the test process could not run it: the
// child of a process with threads (the release server's) may only make async-signal-safe calls,
// and one that allocates can wait for ever on a lock another thread held at the fork. So the
// fork execs this binary afresh with this test alone, its instructions in the environment; run
// by itself, it has nothing to do.
constexpr const char* kInstallerRole = "KM_TEST_INSTALLER";

TEST(InstallInFreshProcess, InstallsWhatItsEnvironmentNames) {
  const char* role = std::getenv(kInstallerRole);
  if (role == nullptr) GTEST_SKIP() << "the installing process of another test";
  auto value = [](const char* name) {
    const char* text = std::getenv(name);
    return std::string(text == nullptr ? "" : text);
  };
  // Left open as libraries leave theirs: without close-on-exec.
  int ends[2];
  (void)::open("/dev/null", O_RDONLY);
  (void)::socket(AF_UNIX, SOCK_STREAM, 0);
  (void)::pipe(ends);
  FeedConfig feed;
  feed.pubkey = value("KM_TEST_PUBKEY");
  feed.http.ca_file = value("KM_TEST_CA_FILE");
  InstallTarget target;
  target.executable = value("KM_TEST_EXECUTABLE");
  target.args = {"600"};
  target.stop_model_server = [] {};
  target.exec = exec_program;
  ReleaseRecord record{"1.0.3", std::nullopt, std::nullopt, value("KM_TEST_URL"),
                       value("KM_TEST_SIGNATURE")};
  (void)download_and_install(record, feed, target, {});
  _exit(3);
}

TEST_F(InstallTest, NewProgramGetsOnlyTheStandardDescriptors) {
  // The new release waits, so that its descriptors can be listed.
  std::filesystem::remove(package_);
  std::filesystem::copy_file("/usr/bin/sleep", package_);
  serve_package(read_file(package_));
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> owned{self, "--gtest_filter=InstallInFreshProcess.*"};
  std::vector<std::string> environment{
      std::string(kInstallerRole) + "=1",
      "KM_TEST_PUBKEY=" + feed_.pubkey,
      "KM_TEST_CA_FILE=" + feed_.http.ca_file.value_or("").string(),
      "KM_TEST_EXECUTABLE=" + executable_.string(),
      "KM_TEST_URL=" + release("").download_url,
      "KM_TEST_SIGNATURE=" + keys_.sign(package_, false),
  };
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> argv, envp;
  for (auto& arg : owned) argv.push_back(arg.data());
  for (auto& entry : environment) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  bool exited = false;
  // Listed once the new program has finished starting and sleeps: what it opens itself while
  // it starts (its locale) is no inheritance.
  const std::string proc = "/proc/" + std::to_string(pid);
  bool started = testing::eventually([&] {
    if (waitpid(pid, &status, WNOHANG) == pid) return exited = true;
    std::error_code ec;
    return std::filesystem::read_symlink(proc + "/exe", ec) == executable_ && sleeping(pid);
  });
  std::vector<int> inherited;
  if (started && !exited) {
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
      int fd = std::stoi(entry.path().filename().string());
      if (fd > 2) inherited.push_back(fd);
    }
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(started && !exited) << "the new program did not start";
  EXPECT_EQ(inherited, std::vector<int>{});
  remove_install_leftovers(executable_);
  expect_folder_clean();
}

// The exit code of a child process that runs the exec; 3 when the exec returned.
template <class Exec>
int exit_code_of_exec(Exec exec) {
  pid_t pid = fork();
  if (pid == 0) {
    (void)exec();
    _exit(3);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(ExecProgram, ReplacesTheProcess) {
  testing::TempDir dir;
  auto marker = dir.path() / "ran";
  EXPECT_EQ(exit_code_of_exec([&] { return exec_program("/usr/bin/touch", {marker.string()}); }),
            0);
  EXPECT_TRUE(std::filesystem::exists(marker));
  auto refused = exec_program(dir.path() / "none", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, UpdateErrorKind::Unknown);
}

// The new program keeps this process's environment, with the entries given in place of any of
// the same name.
TEST(ExecProgram, AddsTheGivenEntriesToTheEnvironment) {
  testing::TempDir dir;
  auto seen = dir.path() / "seen";
  EXPECT_EQ(exit_code_of_exec([&] {
              ::setenv("KM_EXEC_KEPT", "kept", 1);
              ::setenv("KM_EXEC_NAMED", "old", 1);
              const std::vector<std::string> added{"KM_EXEC_NAMED=new", "KM_EXEC_ADDED=added"};
              return exec_program_with_environment(
                  "/bin/sh",
                  {"-c", "printf %s \"$KM_EXEC_KEPT $KM_EXEC_NAMED $KM_EXEC_ADDED\" > \"$0\"",
                   seen.string()},
                  added);
            }),
            0);
  EXPECT_EQ(testing::slurp(seen), "kept new added");
}

}  // namespace
}  // namespace km::updater
