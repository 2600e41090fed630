#include "util/user_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/atomic_file.h"
#include "util/shown_text.h"

namespace km::util {
namespace {

AppError too_large(const std::string& path, uint64_t max_bytes) {
  return AppError::other(fmt::format("ファイルが大きすぎます（上限 {} バイト）: {}", max_bytes,
                                     shown_text(path, kShownPathChars)));
}

}  // namespace

UserFile::UserFile(UserFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

UserFile& UserFile::operator=(UserFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

UserFile::~UserFile() {
  if (fd_ >= 0) ::close(fd_);
}

int UserFile::release() { return std::exchange(fd_, -1); }

Result<void> check_user_file(const struct stat& info, const std::string& path, uint64_t max_bytes) {
  if (!S_ISREG(info.st_mode)) {
    return fail_other(
        fmt::format("通常のファイルではありません: {}", shown_text(path, kShownPathChars)));
  }
  if (static_cast<uint64_t>(info.st_size) > max_bytes) return fail(too_large(path, max_bytes));
  return {};
}

Result<UserFile> open_user_file(const std::string& path, uint64_t max_bytes) {
  return open_user_file_at(AT_FDCWD, path.c_str(), path, max_bytes);
}

Result<UserFile> open_user_file_at(int dir_fd, const char* name, const std::string& path,
                                   uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail_other(os_error_text(errno));
  UserFile file(fd, 0);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail_other(os_error_text(errno));
  if (auto accepted = check_user_file(info, path, max_bytes); !accepted) {
    return fail(std::move(accepted.error()));
  }
  // Reads of a regular file do not wait anyway; plain blocking reads keep callers simple.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail_other(os_error_text(errno));
  }
  return UserFile(file.release(), static_cast<uint64_t>(info.st_size));
}

Result<std::string> read_user_file(const std::string& path, uint64_t max_bytes) {
  auto file = open_user_file(path, max_bytes);
  if (!file) return fail(std::move(file.error()));
  return read_opened_user_file(*file, path, max_bytes);
}

Result<std::string> read_opened_user_file(UserFile& file, const std::string& path,
                                          uint64_t max_bytes) {
  std::string content;
  content.reserve(file.size());
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail_other(os_error_text(errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
    if (content.size() > max_bytes) return fail(too_large(path, max_bytes));
  }
  return content;
}

}  // namespace km::util
