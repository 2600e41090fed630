#include "platform/linux/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>

#include "util/mutex.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char** environ;

namespace km::platform::posix {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class LinuxChild final : public ChildProcess {
 public:
  LinuxChild(pid_t pid, Fd error) : pid_(pid), error_(std::move(error)) {}
  ~LinuxChild() override { kill_and_wait(); }

  int pid() const override { return pid_; }

  ErrorRead read_error(char* buffer, size_t capacity, std::chrono::milliseconds wait) override {
    pollfd poll_fd{error_.get(), POLLIN, 0};
    const int ready = ::poll(&poll_fd, 1, static_cast<int>(wait.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR)) return {};
    if (ready < 0) return {0, true};
    for (;;) {
      const ssize_t n = ::read(error_.get(), buffer, capacity);
      if (n > 0) return {static_cast<size_t>(n), false};
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return {};
      return {0, true};
    }
  }

  bool running() override {
    MutexLock lock(mutex_);
    if (reaped_) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      reaped_ = true;
      return false;
    }
    // A killed or crashed child shows its main thread ended while the kernel is still taking
    // down its other threads (for long on a busy machine, or while a core is written);
    // waitpid reports it only once the last one is gone. Such a child serves nothing more:
    // finish it off now rather than hand out its port again.
    if (!main_thread_ended()) return true;
    kill_and_reap();
    return false;
  }

  void kill_and_wait() override {
    MutexLock lock(mutex_);
    if (!reaped_) kill_and_reap();
  }

 private:
  void kill_and_reap() KM_REQUIRES(mutex_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }

  // The state letter of /proc/<pid>/stat is the main thread's: Z or X once it has exited.
  bool main_thread_ended() const {
    const std::string path = "/proc/" + std::to_string(pid_) + "/stat";
    Fd stat(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (stat.get() < 0) return false;
    char text[512];
    const ssize_t n = ::read(stat.get(), text, sizeof text - 1);
    if (n <= 0) return false;
    const std::string_view line(text, static_cast<size_t>(n));
    // The name in parentheses may itself hold ") ": the state follows the last one.
    const size_t name_end = line.rfind(") ");
    if (name_end == std::string_view::npos || name_end + 2 >= line.size()) return false;
    const char state = line[name_end + 2];
    return state == 'Z' || state == 'X';
  }

  pid_t pid_;
  Fd error_;
  Mutex mutex_;
  bool reaped_ KM_GUARDED_BY(mutex_) = false;
};

struct Prepared {
  std::string program;
  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

Prepared prepare(const SpawnRequest& request) {
  Prepared p;
  p.program = request.program.string();
  p.argv_text.push_back(p.program);
  for (const auto& arg : request.args) p.argv_text.push_back(arg);
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const auto& [name, value] : request.env) {
      if (text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) p.env_text.emplace_back(text);
  }
  for (const auto& [name, value] : request.env) p.env_text.push_back(name + "=" + value);
  for (auto& text : p.argv_text) p.argv.push_back(text.data());
  p.argv.push_back(nullptr);
  for (auto& text : p.env_text) p.envp.push_back(text.data());
  p.envp.push_back(nullptr);
  return p;
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_child(const Prepared& p, pid_t parent, int null_fd, int error_fd,
                             int status_fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &default_action, nullptr);
  if (::dup2(null_fd, STDOUT_FILENO) < 0 || ::dup2(error_fd, STDERR_FILENO) < 0) {
    const int error = errno;
    (void)!::write(status_fd, &error, sizeof error);
    ::_exit(127);
  }
  // Whatever else the program holds open stays out of the child.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
  const int error = errno;
  (void)!::write(status_fd, &error, sizeof error);
  ::_exit(127);
}

Result<std::unique_ptr<ChildProcess>> fork_child(const Prepared& p) {
  Fd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  int error_pipe[2];
  int status_pipe[2];
  if (null_fd.get() < 0 || ::pipe2(error_pipe, O_CLOEXEC) != 0) {
    return fail_other(std::strerror(errno));
  }
  Fd error_read(error_pipe[0]), error_write(error_pipe[1]);
  if (::pipe2(status_pipe, O_CLOEXEC) != 0) return fail_other(std::strerror(errno));
  Fd status_read(status_pipe[0]), status_write(status_pipe[1]);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return fail_other(std::strerror(errno));
  if (pid == 0) exec_child(p, parent, null_fd.get(), error_write.get(), status_write.get());

  error_write.reset();
  status_write.reset();
  int child_error = 0;
  ssize_t n;
  while ((n = ::read(status_read.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail_other(std::strerror(child_error));
  }
  return std::make_unique<LinuxChild>(pid, std::move(error_read));
}

// The thread every fork happens on; started on first use, never ended.
class ForkThread {
 public:
  static ForkThread& instance() {
    static ForkThread* thread = new ForkThread();
    return *thread;
  }

  Result<std::unique_ptr<ChildProcess>> run(const Prepared& p) {
    std::packaged_task<Result<std::unique_ptr<ChildProcess>>()> task([&] { return fork_child(p); });
    auto result = task.get_future();
    {
      MutexLock lock(mutex_);
      queue_.push_back(std::move(task));
    }
    ready_.notify_one();
    return result.get();
  }

 private:
  ForkThread() {
    std::thread([this] {
      for (;;) next_task()();
    }).detach();
  }

  // The task runs without the lock.
  std::packaged_task<Result<std::unique_ptr<ChildProcess>>()> next_task() {
    MutexLock lock(mutex_);
    while (queue_.empty()) ready_.wait(mutex_);
    auto task = std::move(queue_.front());
    queue_.pop_front();
    return task;
  }

  Mutex mutex_;
  CondVar ready_;
  std::deque<std::packaged_task<Result<std::unique_ptr<ChildProcess>>()>> queue_
      KM_GUARDED_BY(mutex_);
};

class LinuxSpawner final : public ProcessSpawner {
 public:
  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    const Prepared prepared = prepare(request);
    return ForkThread::instance().run(prepared);
  }
};

}  // namespace

std::shared_ptr<ProcessSpawner> make_process_spawner() { return std::make_shared<LinuxSpawner>(); }

}  // namespace km::platform::posix
