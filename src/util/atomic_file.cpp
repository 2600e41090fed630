#include "util/atomic_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "util/random_hex.h"

namespace km::util {

namespace {

std::atomic<uint64_t> g_temp_counter{0};

// Random digits drawn once a process: processes of two computers that write into one shared
// folder may have the same id, never the same mark. A source that fails gives the clock's
// nanoseconds at the first write instead.
const std::string& process_mark() {
  static const std::string mark = [] {
    if (auto drawn = try_random_hex(6)) return *drawn;
    return fmt::format(
        "{:x}", std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffffffffff);
  }();
  return mark;
}

auto fail_errno(int error_number) { return fail_other(os_error_text(error_number)); }

// Retries short writes and interruptions until every byte is written.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

constexpr std::string_view kTemporaryStart = ".km-";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kMaxMarkDigits = 12;

bool is_decimal(char c) { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) { return is_decimal(c) || (c >= 'a' && c <= 'f'); }

// The text up to the next '-' when it is 1 to max_size characters that all pass is_digit; the
// rest after the '-' goes back into text.
bool take_field(std::string_view& text, bool (*is_digit)(char), size_t max_size) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > max_size) return false;
  if (!std::all_of(text.begin(), text.begin() + dash, is_digit)) return false;
  text.remove_prefix(dash + 1);
  return true;
}

}  // namespace

std::string next_temporary_name() {
  return fmt::format("{}{}-{}-{}{}", kTemporaryStart, ::getpid(), process_mark(), g_temp_counter++,
                     kTemporaryEnd);
}

bool is_temporary_name(std::string_view name) {
  if (!name.starts_with(kTemporaryStart) || !name.ends_with(kTemporaryEnd)) return false;
  std::string_view fields = name.substr(
      kTemporaryStart.size(), name.size() - kTemporaryStart.size() - kTemporaryEnd.size());
  if (!take_field(fields, is_decimal, fields.size()) ||
      !take_field(fields, is_lower_hex, kMaxMarkDigits)) {
    return false;
  }
  return !fields.empty() && std::all_of(fields.begin(), fields.end(), is_decimal);
}

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path folder = path.parent_path();
  // A short hidden name beside the target (so the rename stays within one file system and a
  // long target name cannot make it too long), unique per process and call.
  const std::filesystem::path temp = folder / next_temporary_name();

  // Keep the permissions of a file that is being replaced; new files get the usual 0666 less
  // the umask.
  mode_t mode = 0666;
  bool replacing = false;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return fail_errno(EISDIR);
    mode = existing.st_mode & 07777;
    replacing = true;
  }

  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail_errno(errno);
  if (replacing) (void)::fchmod(fd, mode);

  int error_number = 0;
  if (!write_all(fd, bytes)) error_number = errno;
  if (error_number == 0 && ::fsync(fd) != 0) error_number = errno;
  if (::close(fd) != 0 && error_number == 0) error_number = errno;
  if (error_number == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error_number = errno;
  if (error_number != 0) {
    ::unlink(temp.c_str());
    return fail_errno(error_number);
  }
  return {};
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error_number = errno;
      ::close(fd);
      return fail_errno(error_number);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace km::util
