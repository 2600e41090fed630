#include "util/local_zone.h"

#include <sys/stat.h>

#include <system_error>

namespace km::util {

ZoneFileWatch::ZoneFileWatch(std::filesystem::path file,
                             std::chrono::steady_clock::duration interval)
    : file_(std::move(file)), interval_(interval) {}

ZoneFileWatch::Identity ZoneFileWatch::identity() const {
  Identity id;
  std::error_code error;
  // Switching zones mostly points the link elsewhere; the followed file's identity also catches
  // a file replaced or rewritten in place.
  if (std::filesystem::is_symlink(file_, error)) {
    id.target = std::filesystem::read_symlink(file_, error).string();
  }
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) return id;
  id.exists = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  id.changed_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return id;
}

bool ZoneFileWatch::changed(std::chrono::steady_clock::time_point now) {
  const int64_t now_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (now_ns < next_look_ns_.load(std::memory_order_relaxed)) return false;
  MutexLock lock(mutex_);
  // Another thread may have looked while this one waited for the lock.
  if (now_ns < next_look_ns_.load(std::memory_order_relaxed)) return false;
  next_look_ns_.store(
      now_ns + std::chrono::duration_cast<std::chrono::nanoseconds>(interval_).count(),
      std::memory_order_relaxed);
  Identity current = identity();
  const bool differs = looked_ && current != seen_;
  looked_ = true;
  seen_ = std::move(current);
  return differs;
}

}  // namespace km::util
