#include "updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "updater/minisign.h"

namespace km::updater {
namespace {

std::unexpected<UpdateFailure> os_failure(std::string what, int error) {
  return update_failure(UpdateErrorKind::Unknown, what + ": " + std::strerror(error));
}

// The previous executable, kept under this name until the new one has started.
std::filesystem::path previous_path(const std::filesystem::path& executable) {
  return executable.parent_path() / ("." + executable.filename().string() + ".previous");
}

// The package being downloaded: this prefix and six characters of mkostemp.
std::string package_prefix(const std::filesystem::path& executable) {
  return "." + executable.filename().string() + ".update-";
}
constexpr size_t kPackageSuffixLength = 6;

// Held locked while it is written, so that the leftover clean-up of another program started
// from the same folder can tell it from the package of a program that ended mid-download.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& executable) {
    path_ = (executable.parent_path() / (package_prefix(executable) + "XXXXXX")).string();
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    // A second, read-only descriptor holds the lock past close(), until the package has been
    // renamed or removed; a writable one would keep the new program from being started.
    lock_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX | LOCK_NB);
  }
  ~TempFile() {
    close();
    if (!kept_) ::unlink(path_.c_str());
    if (lock_ >= 0) ::close(lock_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }
  int close() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int lock_ = -1;
  int error_ = 0;
  bool kept_ = false;
};

UpdateResult<void> check_elf(const std::string& path) {
  char magic[4] = {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_failure("cannot read the package", errno);
  ssize_t got = ::pread(fd, magic, sizeof magic, 0);
  ::close(fd);
  if (got != 4 || std::memcmp(magic,
                              "\x7f"
                              "ELF",
                              4) != 0) {
    return update_failure(UpdateErrorKind::Unknown, "invalid updater binary format");
  }
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Whatever this process holds beyond the standard three (the libraries' descriptors too, which
// are not all close-on-exec) stays with the old program: marked, not closed, so that should the
// exec fail, the old program still has every one of them.
void keep_descriptors_from_new_program() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // A kernel without that flag: each descriptor listed for this process.
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || end == entry->d_name || fd < 3 || fd == own) continue;
    int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  ::closedir(dir);
}

}  // namespace

UpdateResult<void> exec_program(const std::filesystem::path& program,
                                const std::vector<std::string>& args) {
  return exec_program_with_environment(program, args, {});
}

UpdateResult<void> exec_program_with_environment(const std::filesystem::path& program,
                                                 const std::vector<std::string>& args,
                                                 std::span<const std::string> additions) {
  std::vector<std::string> owned;
  owned.push_back(program.string());
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> added(additions.begin(), additions.end());
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const bool replaced = std::ranges::any_of(
        added, [&](const std::string& a) { return name_of(a) == name_of(*entry); });
    if (!replaced) envp.push_back(*entry);
  }
  for (auto& entry : added) envp.push_back(entry.data());
  envp.push_back(nullptr);
  keep_descriptors_from_new_program();
  ::execve(owned[0].c_str(), argv.data(), envp.data());
  return os_failure("cannot start " + program.string(), errno);
}

InstallTarget running_program_target(std::vector<std::string> args,
                                     std::function<void()> stop_model_server,
                                     std::function<void()> resume_model_server) {
  std::error_code ec;
  InstallTarget target;
  target.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  target.args = std::move(args);
  target.stop_model_server = std::move(stop_model_server);
  target.resume_model_server = std::move(resume_model_server);
  target.exec = exec_program;
  return target;
}

UpdateResult<void> download_and_install(const ReleaseRecord& release, const FeedConfig& config,
                                        const InstallTarget& target, const PieceCallback& on_piece,
                                        std::stop_token stop) {
  if (target.executable.empty() || !target.exec) {
    return update_failure(UpdateErrorKind::Unknown,
                          "Failed to determine updater package extract path.");
  }
  // The signature does not cover the version: over plain http anyone on the way could hand over
  // an older signed release. Nothing is fetched or written then.
  if (!uses_https(release.download_url)) {
    return update_failure(
        UpdateErrorKind::Unknown,
        "The package address must use a secure protocol like `https`: " + release.download_url);
  }
  TempFile temp(target.executable);
  if (temp.fd() < 0) return os_failure("cannot create " + temp.path(), temp.error());

  HttpOptions options = config.http;
  options.accept = "application/octet-stream";
  options.https_only = true;  // redirects too
  options.stop = stop;
  if (auto done = http_download(release.download_url, options, temp.fd(), on_piece); !done) {
    return done;
  }
  if (auto verified = verify_minisign_file(temp.path(), config.pubkey, release.signature);
      !verified) {
    return verified;
  }
  if (auto elf = check_elf(temp.path()); !elf) return elf;

  struct stat old_stat {};
  mode_t mode =
      ::stat(target.executable.c_str(), &old_stat) == 0 ? (old_stat.st_mode & 07777) : 0755;
  if (::fchmod(temp.fd(), mode | 0100) != 0) return os_failure("cannot mark the package", errno);
  if (::fsync(temp.fd()) != 0) return os_failure("cannot write the package", errno);
  if (temp.close() != 0) return os_failure("cannot write the package", errno);
  if (stop.stop_requested()) {
    return update_failure(UpdateErrorKind::Network, std::string(kTransferStopped));
  }

  // The previous program stays reachable under a second name until the new one runs.
  std::filesystem::path previous = previous_path(target.executable);
  ::unlink(previous.c_str());
  if (::link(target.executable.c_str(), previous.c_str()) != 0) {
    return os_failure("cannot keep the previous program", errno);
  }
  if (::rename(temp.path().c_str(), target.executable.c_str()) != 0) {
    int error = errno;
    ::unlink(previous.c_str());
    return os_failure("cannot replace " + target.executable.string(), error);
  }
  temp.keep();
  sync_folder(target.executable.parent_path());

  if (target.stop_model_server) target.stop_model_server();
  auto started = target.exec(target.executable, target.args);
  if (started) return {};
  // The new program did not start: the old one is put back and keeps running, with its
  // reports and suggestions.
  if (::rename(previous.c_str(), target.executable.c_str()) == 0) {
    sync_folder(target.executable.parent_path());
  }
  if (target.resume_model_server) target.resume_model_server();
  return started;
}

void remove_install_leftovers(const std::filesystem::path& executable) {
  if (executable.empty()) return;
  ::unlink(previous_path(executable).c_str());
  const std::filesystem::path folder = executable.parent_path();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = package_prefix(executable);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kPackageSuffixLength) continue;
    const int fd =
        ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    // Only a package nobody writes: a running download holds its lock.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace km::updater
