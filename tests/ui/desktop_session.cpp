#include "ui/desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace km::testing {
namespace {

// The first line written to the pipe, read with a deadline.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line += c;
    } else if (n == 0) {
      return line;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return line;
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::filesystem::path& output, int keep_fd = -1) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!env.contains(name)) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: own process group, so the whole tree can be ended.
  setpgid(0, 0);
  int out = output.empty() ? open("/dev/null", O_WRONLY)
                           : open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  int null_in = open("/dev/null", O_RDONLY);
  if (null_in >= 0) dup2(null_in, 0);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

}  // namespace

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Process::Process(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                 const std::filesystem::path& output)
    : pid_(spawn(argv, env, output)) {}

Process::Process(Process&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    terminate();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() { terminate(); }

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  wait_until(
      [&] {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return status_.has_value();
      },
      timeout);
  return status_;
}

bool Process::running() { return pid_ > 0 && !wait_exit(std::chrono::milliseconds(0)).has_value(); }

void Process::terminate() {
  if (pid_ <= 0) return;
  if (!status_) {
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
  }
  // Whatever the process started in its group goes with it.
  kill(-pid_, SIGKILL);
  pid_ = -1;
}

DesktopSession::DesktopSession(SystemLanguage language) {
  // Set in this process, so that every process started from it inherits it.
  if (language == SystemLanguage::kJapanese) setenv("LANGUAGE", "ja", /*overwrite=*/1);
  for (const char* sub : {"data", "config", "cache", "runtime"}) {
    std::filesystem::create_directories(dir_.path() / sub);
  }
  std::filesystem::permissions(dir_.path() / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);

  int display_pipe[2];
  if (pipe(display_pipe) != 0) throw std::runtime_error("pipe");
  pid_t xvfb = spawn({"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0",
                      "1280x800x24", "-nolisten", "tcp", "-noreset", "+extension", "RECORD"},
                     {}, dir_.path() / "xvfb.log", display_pipe[1]);
  close(display_pipe[1]);
  std::string number = read_line(display_pipe[0], std::chrono::seconds(60));
  close(display_pipe[0]);
  xvfb_ = Process(xvfb);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;

  int bus_pipe[2];
  if (pipe(bus_pipe) != 0) throw std::runtime_error("pipe");
  pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--nosyslog",
                     "--print-address=" + std::to_string(bus_pipe[1])},
                    {}, dir_.path() / "bus.log", bus_pipe[1]);
  close(bus_pipe[1]);
  bus_address_ = read_line(bus_pipe[0], std::chrono::seconds(60));
  close(bus_pipe[0]);
  bus_ = Process(bus);
  if (bus_address_.empty()) throw std::runtime_error("dbus-daemon did not start");
  tray_host_ = std::make_unique<TrayHost>(bus_address_);
  if (!tray_host_->ok()) throw std::runtime_error("the tray host did not start");
}

DesktopSession::~DesktopSession() {
  tray_host_.reset();
  bus_.terminate();
  xvfb_.terminate();
}

std::map<std::string, std::string> DesktopSession::environment() const {
  // Under the sanitizers, the toolkit's allocations that live until exit are not the program's
  // leaks; every other finding still ends the program.
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += asan.empty() ? "detect_leaks=0" : ":detect_leaks=0";
  return {
      {"ASAN_OPTIONS", asan},
      {"DISPLAY", display_},
      {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
      {"XDG_DATA_HOME", data_home().string()},
      {"XDG_CONFIG_HOME", config_home().string()},
      {"XDG_CACHE_HOME", (dir_.path() / "cache").string()},
      {"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
      // The toolkit would try a Wayland display first when the caller's desktop has one.
      {"GDK_BACKEND", "x11"},
  };
}

Process DesktopSession::start_program(const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& changes) {
  std::vector<std::string> argv = {KM_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  auto log = dir_.path() / ("program-" + std::to_string(started_++) + ".log");
  auto env = environment();
  for (const auto& [name, value] : changes) env[name] = value;
  return Process(argv, env, log);
}

std::string DesktopSession::program_output(int index) const {
  std::ifstream in(dir_.path() / ("program-" + std::to_string(index) + ".log"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace km::testing
