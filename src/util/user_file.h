// Opening a file the user named for reading, without letting it stall the caller.
//
// The open never waits (a FIFO with no writer, a device), only regular files are accepted, and a
// file above the caller's size limit is refused before a byte of it is read. The path is
// expected to have passed validate_user_path already. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "util/app_error.h"

struct stat;

namespace km::util {

// An open, readable, regular file; closes on destruction.
class UserFile {
 public:
  UserFile() = default;
  UserFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  UserFile(UserFile&& other) noexcept;
  UserFile& operator=(UserFile&& other) noexcept;
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;
  ~UserFile();

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }
  // Gives the descriptor away; the caller closes it.
  int release();

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Fails with Other: the system's text when the file cannot be opened, "通常のファイルではありま
// せん: {}" for anything but a regular file, "ファイルが大きすぎます（上限 {} バイト）: {}" above
// max_bytes.
Result<UserFile> open_user_file(const std::string& path, uint64_t max_bytes);

// What the opens below accept, judged from the file's status (links followed): a regular file
// of at most max_bytes; the same refusals otherwise. Lets a caller that lists files skip those
// an open would refuse.
Result<void> check_user_file(const struct stat& info, const std::string& shown_path,
                             uint64_t max_bytes);

// The same for the entry name of the open folder dir_fd (AT_FDCWD: the working folder); the
// messages show shown_path.
Result<UserFile> open_user_file_at(int dir_fd, const char* name, const std::string& shown_path,
                                   uint64_t max_bytes);

// The rest of an opened file; a file that grows past max_bytes is refused as too large.
Result<std::string> read_opened_user_file(UserFile& file, const std::string& shown_path,
                                          uint64_t max_bytes);

// The whole content of such a file; a file that grows past max_bytes while it is read is
// refused as too large.
Result<std::string> read_user_file(const std::string& path, uint64_t max_bytes);

}  // namespace km::util
