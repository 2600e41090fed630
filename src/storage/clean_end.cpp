#include "storage/clean_end.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/schema.h"

namespace km::storage {
namespace {

namespace fs = std::filesystem;

// The header's file change counter: four bytes, big-endian, at offset 24.
uint32_t change_counter_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 4> bytes{};
  in.seekg(24);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) return 0;
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

bool read_number(std::string_view text, auto& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<DatabaseFileState> database_file_state(const fs::path& data_dir) {
  const fs::path file = data_dir / kDatabaseFileName;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || st.st_size == 0) return std::nullopt;
  DatabaseFileState state;
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.size = st.st_size;
  state.modified_ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  state.change_counter = change_counter_of(file);
  struct stat journal {};
  const fs::path journal_file = fs::path(file.string() + "-journal");
  state.journal = ::stat(journal_file.c_str(), &journal) == 0 && journal.st_size > 0;
  return state;
}

std::optional<CleanEnd> take_clean_end(const fs::path& data_dir) {
  const fs::path record = data_dir / kCleanEndFileName;
  std::ifstream in(record);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::error_code ignored;
  fs::remove(record, ignored);

  CleanEnd end;
  int fields = 0;
  std::string line;
  while (std::getline(text, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string_view key = std::string_view(line).substr(0, space);
    const std::string_view value = std::string_view(line).substr(space + 1);
    int journal = 0;
    bool read = false;
    if (key == "device") {
      read = read_number(value, end.file.device);
    } else if (key == "inode") {
      read = read_number(value, end.file.inode);
    } else if (key == "size") {
      read = read_number(value, end.file.size);
    } else if (key == "modified_ns") {
      read = read_number(value, end.file.modified_ns);
    } else if (key == "change_counter") {
      read = read_number(value, end.file.change_counter);
    } else if (key == "journal") {
      read = read_number(value, journal);
      end.file.journal = journal != 0;
    } else if (key == "checked_at") {
      read = read_number(value, end.checked_at);
    } else {
      continue;  // written by a later version
    }
    if (!read) return std::nullopt;
    ++fields;
  }
  if (fields != 7) return std::nullopt;
  return end;
}

Result<void> record_clean_end(const fs::path& data_dir, const CleanEnd& end) {
  const fs::path record = data_dir / kCleanEndFileName;
  const fs::path temporary = data_dir / (std::string(kCleanEndFileName) + ".new");
  const std::string text = fmt::format(
      "device {}\ninode {}\nsize {}\nmodified_ns {}\nchange_counter {}\njournal {}\n"
      "checked_at {}\n",
      end.file.device, end.file.inode, end.file.size, end.file.modified_ns, end.file.change_counter,
      end.file.journal ? 1 : 0, end.checked_at);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail_other(fmt::format("{}: {}", temporary.string(), std::strerror(errno)));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  std::error_code renamed;
  if (written) fs::rename(temporary, record, renamed);
  if (!written || renamed) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail_other(
        fmt::format("{}: {}", record.string(), written ? renamed.message() : std::strerror(error)));
  }
  return {};
}

CheckPlan plan_file_check(const std::optional<DatabaseFileState>& file,
                          const std::optional<CleanEnd>& last_end, int64_t now_secs) {
  if (!file) return {CheckReason::NewFile, now_secs};
  if (!last_end) return {CheckReason::NoCleanEnd, 0};
  if (last_end->file != *file) return {CheckReason::ChangedWhileStopped, last_end->checked_at};
  if (now_secs - last_end->checked_at >= kCheckEverySecs || last_end->checked_at > now_secs) {
    return {CheckReason::Due, last_end->checked_at};
  }
  return {CheckReason::NotDue, last_end->checked_at};
}

const char* check_reason_text(CheckReason reason) {
  switch (reason) {
    case CheckReason::NewFile:
      return "a new database file";
    case CheckReason::NoCleanEnd:
      return "the last end was not clean";
    case CheckReason::ChangedWhileStopped:
      return "the file changed while the program was not running";
    case CheckReason::Due:
      return "the file was not checked for 30 days";
    case CheckReason::NotDue:
      return "the file is as the last clean end left it";
  }
  return "";
}

}  // namespace km::storage
