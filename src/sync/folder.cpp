#include "sync/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <istream>
#include <memory>
#include <streambuf>

#include "util/atomic_file.h"
#include "util/civil_date.h"
#include "util/device.h"
#include "util/log.h"
#include "util/time.h"
#include "util/user_file.h"

namespace km::sync {
namespace {

// The folder is read and written for the sync pass, so its warnings carry the pass's target.
constexpr const char* kFolderLogTarget = "kestrowmark_lib::sync::scheduler";

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

FileStamp stamp_from(const struct stat& info) {
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
          static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

std::function<void(std::string_view)>& read_observer() {
  static std::function<void(std::string_view)> observer;
  return observer;
}

// The open device folder, unless it is a link or no folder.
int open_device_folder(int top_fd, const char* device) {
  return openat(top_fd, device, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The device folder opened for listing, under the same rule; null when it cannot be.
DirHandle list_device_folder_entries(int top_fd, const char* device) {
  const int fd = open_device_folder(top_fd, device);
  if (fd < 0) return nullptr;
  DirHandle dir(fdopendir(fd));
  if (!dir) close(fd);
  return dir;
}

// folder/device/name opened for reading, or the error text to log. The open never waits (a
// FIFO, a device): only a regular file of at most kMaxSyncFileBytes is opened.
std::expected<util::UserFile, std::string> open_sync_file(std::string_view folder,
                                                          std::string_view device,
                                                          std::string_view name) {
  const std::string key = fmt::format("{}/{}", device, name);
  if (read_observer()) read_observer()(key);
  Fd top{open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (top.fd < 0) return std::unexpected(util::os_error_text(errno));
  Fd dir{open_device_folder(top.fd, std::string(device).c_str())};
  if (dir.fd < 0) return std::unexpected(util::os_error_text(errno));
  auto file = util::open_user_file_at(dir.fd, std::string(name).c_str(), key, kMaxSyncFileBytes);
  if (!file) return std::unexpected(app_error_message(file.error()));
  return std::move(*file);
}

// At most limit bytes of an open file, read a chunk at a time as they are asked for.
class BoundedFileBuffer : public std::streambuf {
 public:
  BoundedFileBuffer(int fd, uint64_t limit) : fd_(fd), left_(limit) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (left_ == 0) return traits_type::eof();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer_, left_));
    ssize_t got = 0;
    do {
      got = ::read(fd_, buffer_, want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return traits_type::eof();
    left_ -= static_cast<uint64_t>(got);
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  uint64_t left_;
  char buffer_[16384];
};

void list_device_folder(int top_fd, const std::string& device, std::vector<DeviceFolder>& folders) {
  struct stat info {};
  if (fstatat(top_fd, device.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(info.st_mode)) {
    log::warn(kFolderLogTarget,
              fmt::format("sync: refusing device folder {}: it is a link", device));
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;
  DirHandle dir = list_device_folder_entries(top_fd, device.c_str());
  if (!dir) return;
  DeviceFolder& folder = folders.emplace_back(DeviceFolder{device, {}});
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (!is_sync_file_name(name)) continue;
    SyncFolderFile file{std::string(name), std::nullopt, std::nullopt};
    struct stat file_info {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &file_info, 0) == 0) {
      file.stamp = stamp_from(file_info);
      auto readable =
          util::check_user_file(file_info, fmt::format("{}/{}", device, name), kMaxSyncFileBytes);
      if (!readable) file.refused = app_error_message(readable.error());
    } else {
      file.refused = util::os_error_text(errno);
    }
    folder.files.push_back(std::move(file));
  }
}

}  // namespace

bool is_day_key(std::string_view text) {
  if (text.size() != 10) return false;
  auto date = util::parse_date(text);
  return date && util::format_date(*date) == text;
}

bool is_sync_file_name(std::string_view name) {
  if (name == kRulesFileName) return true;
  return name.size() == 15 && name.ends_with(".json") && is_day_key(name.substr(0, 10));
}

std::optional<FileStamp> stamp_of(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return stamp_from(info);
}

std::vector<DeviceFolder> list_sync_folder(std::string_view folder) {
  std::vector<DeviceFolder> folders;
  DirHandle top(opendir(std::string(folder).c_str()));
  if (!top) return folders;
  while (dirent* entry = readdir(top.get())) {
    std::string name = entry->d_name;
    // Hidden folders belong to file-sync tools (".stfolder", ".stversions"), not to devices.
    if (name.starts_with('.') || !util::is_safe_device_name(name)) continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
      continue;
    }
    list_device_folder(dirfd(top.get()), name, folders);
  }
  return folders;
}

std::expected<std::string, std::string> read_sync_file(std::string_view folder,
                                                       std::string_view device,
                                                       std::string_view name) {
  auto file = open_sync_file(folder, device, name);
  if (!file) return std::unexpected(std::move(file.error()));
  auto text =
      util::read_opened_user_file(*file, fmt::format("{}/{}", device, name), kMaxSyncFileBytes);
  if (!text) return std::unexpected(app_error_message(text.error()));
  if (!util::is_valid_utf8(*text))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

std::expected<void, std::string> read_sync_file_start(
    std::string_view folder, std::string_view device, std::string_view name, uint64_t limit,
    const std::function<void(std::istream&)>& read) {
  auto file = open_sync_file(folder, device, name);
  if (!file) return std::unexpected(std::move(file.error()));
  BoundedFileBuffer buffer(file->fd(), limit);
  std::istream stream(&buffer);
  read(stream);
  return {};
}

void set_sync_read_observer(std::function<void(std::string_view key)> observer) {
  read_observer() = std::move(observer);
}

void warn_unreadable(std::string_view key, std::string_view reason) {
  log::warn(kFolderLogTarget, fmt::format("sync: read failed, skipping {}: {}", key, reason));
}

FolderListing read_sync_folder(std::string_view folder, const FileStamps* unchanged,
                               FileStamps* stamps) {
  FolderListing listing;
  for (const auto& device : list_sync_folder(folder)) {
    for (const auto& file : device.files) {
      std::string key = fmt::format("{}/{}", device.device, file.name);
      if (file.name != kRulesFileName && file.stamp) {
        if (unchanged != nullptr) {
          auto known = unchanged->find(key);
          if (known != unchanged->end() && known->second == *file.stamp) continue;
        }
        if (stamps != nullptr) (*stamps)[key] = *file.stamp;
      }
      if (file.refused) {
        warn_unreadable(key, *file.refused);
        continue;
      }
      auto text = read_sync_file(folder, device.device, file.name);
      if (!text) {
        warn_unreadable(key, text.error());
        continue;
      }
      listing.emplace_back(std::move(key), std::move(*text));
    }
  }
  return listing;
}

Result<void> write_sync_file(std::string_view folder, std::string_view relative_path,
                             std::string_view text) {
  const std::string target = fmt::format("{}/{}", folder, relative_path);
  const size_t slash = target.rfind('/');
  const std::string parent = target.substr(0, slash);
  if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
    return fail_other(util::os_error_text(errno));
  }
  struct stat info {};
  if (lstat(parent.c_str(), &info) != 0) return fail_other(util::os_error_text(errno));
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
    return fail_other(fmt::format("{} is not a folder of its own", parent));
  }
  // Through a temporary name of this writer's own: another installation writing the same
  // file at the same moment (two computers of one name) never takes this one's away.
  if (auto written = util::write_file_atomically(target, text); !written) {
    return fail_other(fmt::format("{}: {}", target, app_error_message(written.error())));
  }
  return {};
}

void remove_abandoned_temporaries(std::string_view folder, std::string_view device,
                                  int64_t now_secs) {
  Fd top{open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (top.fd < 0) return;
  DirHandle dir = list_device_folder_entries(top.fd, std::string(device).c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir.get())) {
    if (!util::is_temporary_name(entry->d_name)) continue;
    struct stat info {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) ||
        static_cast<int64_t>(info.st_mtim.tv_sec) > now_secs - kAbandonedTemporarySecs) {
      continue;
    }
    const std::string key = fmt::format("{}/{}", device, entry->d_name);
    if (unlinkat(dirfd(dir.get()), entry->d_name, 0) == 0) {
      log::info(kFolderLogTarget, fmt::format("sync: removed abandoned temporary file {}", key));
    } else if (errno != ENOENT) {
      log::warn(kFolderLogTarget, fmt::format("sync: cannot remove abandoned temporary file {}: {}",
                                              key, util::os_error_text(errno)));
    }
  }
}

bool has_marker(std::string_view folder) {
  struct stat info {};
  return stat(fmt::format("{}/{}", folder, kMarkerFileName).c_str(), &info) == 0 &&
         S_ISREG(info.st_mode);
}

FolderPresence folder_presence(std::string_view folder, std::string_view device) {
  if (has_marker(folder)) return FolderPresence::Marked;
  DirHandle top(opendir(std::string(folder).c_str()));
  if (!top) return FolderPresence::Unmarked;
  while (dirent* entry = readdir(top.get())) {
    const std::string_view name = entry->d_name;
    if (name.starts_with('.') || !util::same_device_name(name, device)) continue;
    DirHandle own = list_device_folder_entries(dirfd(top.get()), entry->d_name);
    if (!own) continue;
    while (dirent* file = readdir(own.get())) {
      const std::string_view file_name = file->d_name;
      if (file_name == kOwnerFileName ||
          (is_sync_file_name(file_name) && file_name != kRulesFileName)) {
        return FolderPresence::Adoptable;
      }
    }
  }
  return FolderPresence::Unmarked;
}

Result<void> write_marker(std::string_view folder) {
  return util::write_file_atomically(std::filesystem::path(folder) / kMarkerFileName, kMarkerText);
}

std::string claim_text(const FolderClaim& claim) {
  std::string text = fmt::format("{}\n", claim.token);
  if (claim.generation) text += fmt::format("generation {}\n", *claim.generation);
  if (claim.passed_at)
    text += fmt::format("passed {}\n", util::rfc3339_from_secs(*claim.passed_at));
  if (claim.interval_secs) text += fmt::format("interval {}\n", *claim.interval_secs);
  return text;
}

namespace {

// The value of a claim line "<key> <value>" when the line is one; the empty view otherwise.
std::string_view claim_value(std::string_view line, std::string_view key) {
  if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ' ') return {};
  return line.substr(key.size() + 1);
}

template <typename Number>
std::optional<Number> whole_number(std::string_view digits) {
  Number value = 0;
  auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || rest != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<FolderClaim> parse_claim(std::string_view text) {
  FolderClaim claim;
  bool first = true;
  while (!text.empty() || first) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line.empty()) return std::nullopt;
      claim.token = std::string(line);
      first = false;
      continue;
    }
    // Other lines are a later version's.
    if (auto value = claim_value(line, "generation"); !value.empty()) {
      if (auto generation = whole_number<uint64_t>(value)) claim.generation = generation;
    } else if (auto value = claim_value(line, "passed"); !value.empty()) {
      if (auto secs = util::parse_rfc3339_secs(value)) claim.passed_at = *secs;
    } else if (auto value = claim_value(line, "interval"); !value.empty()) {
      if (auto secs = whole_number<int64_t>(value); secs && *secs > 0) claim.interval_secs = secs;
    }
  }
  return claim;
}

Result<std::optional<FolderClaim>> read_claim(std::string_view folder, std::string_view device) {
  const std::string relative = fmt::format("{}/{}", device, kOwnerFileName);
  struct stat info {};
  if (lstat(fmt::format("{}/{}", folder, relative).c_str(), &info) != 0) {
    if (errno != ENOENT) return fail_other(util::os_error_text(errno));
    return std::optional<FolderClaim>();
  }
  auto text = read_sync_file(folder, device, kOwnerFileName);
  if (!text) return fail_other(fmt::format("{} cannot be read: {}", relative, text.error()));
  auto claim = parse_claim(*text);
  // A claim that names nobody names no other installation either.
  if (!claim) return std::optional<FolderClaim>();
  return claim;
}

Result<void> write_claim(std::string_view folder, std::string_view device,
                         const FolderClaim& claim) {
  return write_sync_file(folder, fmt::format("{}/{}", device, kOwnerFileName), claim_text(claim));
}

}  // namespace km::sync
