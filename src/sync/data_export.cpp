#include "sync/data_export.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "model/settings.h"
#include "storage/bucket_repo.h"
#include "storage/event_scan.h"
#include "sync/data_layout.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/time.h"
#include "util/user_path.h"

namespace km::sync {
namespace {

constexpr size_t kBufferBytes = 1 << 20;

// The temporary of "<target>" is "<target>.kmexport-XXXXXX", locked (flock) while it is written:
// a file of that name that nobody holds is left over from an export that was killed.
constexpr std::string_view kTemporaryMark = ".kmexport-";
constexpr size_t kTemporaryRandomChars = 6;
// A temporary is locked right after it is made; one younger than this might be in that moment.
constexpr int64_t kStaleAfterSecs = 60;
constexpr std::string_view kDocumentStart = "{\n  \"buckets\": {";

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "<name>.json.kmexport-XXXXXX", the extension in any letter case.
bool is_temporary_name(std::string_view name) {
  const size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string_view::npos) return false;
  const std::string_view random = name.substr(mark + kTemporaryMark.size());
  if (random.size() != kTemporaryRandomChars || !std::ranges::all_of(random, ascii_alnum)) {
    return false;
  }
  const std::string_view target = name.substr(0, mark);
  if (target.size() <= 5) return false;
  std::string extension(target.substr(target.size() - 5));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".json";
}

// Removes the entry when it is certainly a temporary of a dead export: a regular file of this
// user, old, not locked by a living export, and holding the start of an export document.
void remove_if_stale(int dir_fd, const char* name, int64_t now_secs) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  const bool candidate = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                         info.st_uid == geteuid() &&
                         static_cast<int64_t>(info.st_mtim.tv_sec) <= now_secs - kStaleAfterSecs &&
                         flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (candidate) {
    char head[kDocumentStart.size()];
    const ssize_t got = pread(fd, head, sizeof head, 0);
    struct stat named {};
    if (got >= 0 && kDocumentStart.starts_with(std::string_view(head, static_cast<size_t>(got))) &&
        fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == info.st_ino &&
        named.st_dev == info.st_dev) {
      unlinkat(dir_fd, name, 0);
    }
  }
  close(fd);
}

void remove_stale_temporaries(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int64_t now_secs = static_cast<int64_t>(std::time(nullptr));
  while (dirent* entry = readdir(dir)) {
    if (is_temporary_name(entry->d_name)) remove_if_stale(dirfd(dir), entry->d_name, now_secs);
  }
  closedir(dir);
}

// A temporary file beside the target, renamed over it on commit and removed otherwise.
class TemporaryOutput {
 public:
  ~TemporaryOutput() {
    if (file_ != nullptr) std::fclose(file_);
    if (!path_.empty()) unlink(path_.c_str());
  }

  Result<void> open(const std::string& target) {
    path_ = fmt::format("{}{}{}", target, kTemporaryMark, std::string(kTemporaryRandomChars, 'X'));
    int fd = mkostemp(path_.data(), O_CLOEXEC);
    if (fd < 0) {
      path_.clear();
      return fail_other(util::os_error_text(errno));
    }
    // Held until the descriptor closes, also when the process dies: a later export tells a
    // living temporary from a dead one by it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      return fail_other(util::os_error_text(error));
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
      close(fd);
      return fail_other(util::os_error_text(errno));
    }
    std::setvbuf(file_, nullptr, _IOFBF, kBufferBytes);
    return {};
  }

  void write(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() && error_ == 0) {
      error_ = errno;
    }
  }

  Result<void> commit(const std::string& target) {
    if (error_ == 0 && std::fflush(file_) != 0) error_ = errno;
    if (error_ == 0 && fsync(fileno(file_)) != 0) error_ = errno;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (error_ == 0 && closed != 0) error_ = errno;
    if (error_ == 0 && fchmod_by_path() != 0) error_ = errno;
    if (error_ == 0 && std::rename(path_.c_str(), target.c_str()) != 0) error_ = errno;
    if (error_ != 0) return fail_other(util::os_error_text(error_));
    path_.clear();
    return {};
  }

 private:
  // mkstemp creates the file for its owner only; an export is an ordinary file.
  int fchmod_by_path() {
    const mode_t mask = umask(0);
    umask(mask);
    return chmod(path_.c_str(), 0666 & ~mask);
  }

  std::string path_;
  FILE* file_ = nullptr;
  int error_ = 0;
};

std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

// Values that are not in dump()'s own compact form pay a full parse and dump; a bucket repeats a
// small set of them (the same window, the same page), so recent ones are kept. Two generations of
// at most kLaidOutLimit each: when the newer fills it becomes the older, and what is still in use
// moves forward on its next hit, so memory stays flat and a varied bucket does not evict the
// values that keep coming back.
class ParsedLayoutCache {
 public:
  Result<const std::string*> lay_out(std::string&& stored) {
    if (auto hit = newer_.find(stored); hit != newer_.end()) return &hit->second;
    std::string laid_out;
    if (auto hit = older_.find(stored); hit != older_.end()) {
      laid_out = std::move(hit->second);
      older_.erase(hit);
    } else {
      auto parsed = lay_out_parsed_data(stored);
      if (!parsed) return fail(parsed.error());
      laid_out = std::move(*parsed);
    }
    if (newer_.size() >= kLaidOutLimit) older_ = std::exchange(newer_, {});
    return &newer_.emplace(std::move(stored), std::move(laid_out)).first->second;
  }

 private:
  static constexpr size_t kLaidOutLimit = 4096;
  std::unordered_map<std::string, std::string> newer_;
  std::unordered_map<std::string, std::string> older_;
};

// An event whose stored data is not JSON is left out of the file, logged and counted.
void leave_out(const storage::StoredEvent& event, const AppError& cause, ExportResult& result) {
  log::warn("sync", fmt::format("export: stored event {} at {} is not JSON, left out: {}", event.id,
                                util::rfc3339_from_secs(event.starttime), cause.detail));
  ++result.left_out;
  if (result.named_left_out.size() < kNamedLeftOut) {
    result.named_left_out.push_back({event.id, event.starttime});
  }
}

Result<void> write_bucket(sqlite::Connection& conn, const storage::Bucket& bucket, bool first,
                          storage::BucketScanPath path, TemporaryOutput& out,
                          ExportResult& result) {
  out.write(first ? "\n    " : ",\n    ");
  out.write(json_string(bucket.id));
  out.write(": {\n      \"id\": ");
  out.write(json_string(bucket.id));
  out.write(",\n      \"type\": ");
  out.write(json_string(bucket.type));
  out.write(",\n      \"created\": ");
  out.write(json_string(export_created(bucket.created)));
  out.write(",\n      \"events\": [");
  auto rows = storage::BucketEventScan::open(conn, bucket.id, path);
  if (!rows) return fail(rows.error());
  bool any = false;
  std::string line;
  ParsedLayoutCache parsed_layouts;
  for (;;) {
    auto row = rows->next();
    if (!row) return fail(row.error());
    if (!*row) break;
    storage::StoredEvent& event = **row;
    line.clear();
    fmt::format_to(std::back_inserter(line),
                   "{}\n        {{\n          \"id\": {},\n          \"timestamp\": \"{}\",\n"
                   "          \"duration\": {}.0,\n          \"data\": ",
                   any ? "," : "", event.id, util::rfc3339_from_secs(event.starttime),
                   event.endtime - event.starttime);
    if (!lay_out_compact_data(event.data, line)) {
      auto data = parsed_layouts.lay_out(std::move(event.data));
      if (!data) {
        leave_out(event, data.error(), result);
        continue;
      }
      line.append(**data);
    }
    line.append("\n        }");
    out.write(line);
    any = true;
  }
  out.write(any ? "\n      ]\n    }" : "]\n    }");
  return {};
}

}  // namespace

std::string export_created(std::string_view created) {
  if (auto secs = model::parse_setting_integer(created)) return util::rfc3339_from_secs(*secs);
  return std::string(created);
}

Result<std::string> import_created(std::string_view created) {
  if (auto secs = util::parse_rfc3339_secs(created)) return std::to_string(*secs);
  if (auto secs = model::parse_setting_integer(created)) return std::to_string(*secs);
  return fail_other(fmt::format(
      "バケットの created を解釈できません（RFC3339 または Unix 秒が必要）: {}", created));
}

Result<ExportResult> export_data(app::Db& db, std::string_view path) {
  if (auto valid = util::validate_user_path(path, {"json"}); !valid) return fail(valid.error());
  const std::string target(path);
  remove_stale_temporaries(target);
  TemporaryOutput out;
  if (auto opened = out.open(target); !opened) return fail(opened.error());
  ExportResult result{.path = target, .left_out = 0, .named_left_out = {}};
  {
    auto guard = db.lock();
    auto buckets = storage::list_buckets(guard.conn());
    if (!buckets) return fail(buckets.error());
    out.write("{\n  \"buckets\": {");
    bool first = true;
    const storage::BucketScanPath path = storage::scan_path_for(buckets->size());
    for (const auto& bucket : *buckets) {
      if (auto written = write_bucket(guard.conn(), bucket, first, path, out, result); !written) {
        return fail(written.error());
      }
      first = false;
    }
    out.write(buckets->empty() ? "}\n}" : "\n  }\n}");
  }
  if (auto committed = out.commit(target); !committed) return fail(committed.error());
  return result;
}

}  // namespace km::sync
