// One program per data folder: the program holds a lock on a file in its data folder for its
// whole life, so that a second program (one that could not hand over to the first through the
// session bus) cannot write the same database. The lock is the kernel's (flock) on a descriptor
// that no child process inherits, so it goes with the process that took it however that ends,
// and no web process or model server left behind keeps it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "util/app_error.h"

namespace km::app {

// The file whose lock is the program's, in the data folder.
inline constexpr const char* kDataFolderLockFile = "kestrowmark.lock";

class DataFolderLock {
 public:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  DataFolderLock(DataFolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  ~DataFolderLock();

 private:
  int fd_ = -1;
};

// Takes the data folder's lock, creating the folder and the file when missing. When another
// program holds it, tries again until `wait` has passed and then answers none. An error when the
// file cannot be opened or locked at all (a folder that cannot be written).
Result<std::optional<DataFolderLock>> lock_data_folder(
    const std::filesystem::path& dir,
    std::chrono::milliseconds wait = std::chrono::milliseconds(0));

// The message of a start refused because another program holds the folder.
std::string already_running_message(const std::filesystem::path& dir);

}  // namespace km::app
