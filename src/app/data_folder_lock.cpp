#include "app/data_folder_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace km::app {
namespace {

constexpr std::chrono::milliseconds kRetryEvery{50};

}  // namespace

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<DataFolderLock>> lock_data_folder(const std::filesystem::path& dir,
                                                       std::chrono::milliseconds wait) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    return fail_other(
        fmt::format("データフォルダーを作成できません: {}: {}", dir.string(), ec.message()));
  }
  const std::filesystem::path file = dir / kDataFolderLockFile;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return fail_other(
        fmt::format("ロックファイルを開けません: {}: {}", file.string(), std::strerror(errno)));
  }
  DataFolderLock lock(fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return fail_other(fmt::format("ロックファイルをロックできません: {}: {}", file.string(),
                                    std::strerror(errno)));
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kRetryEvery);
  }
  return std::optional<DataFolderLock>(std::move(lock));
}

std::string already_running_message(const std::filesystem::path& dir) {
  return fmt::format(
      "Kestrowmark は既に実行中です（データフォルダー: {}）。このプログラムは終了します",
      dir.string());
}

}  // namespace km::app
