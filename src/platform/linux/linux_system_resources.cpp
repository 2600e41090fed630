#include "platform/linux/linux_system_resources.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace km::platform::linux_os {
namespace {

class LinuxSystemResources final : public SystemResources {
 public:
  Result<uint64_t> free_disk_bytes(const std::filesystem::path& path) override {
    struct statvfs fs {};
    if (::statvfs(path.c_str(), &fs) != 0) {
      return fail_other(std::system_category().message(errno));
    }
    // f_bavail: what an unprivileged user may use, the root reserve left out.
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
  }

  std::optional<uint64_t> total_memory_bytes() override {
    struct sysinfo info {};
    if (::sysinfo(&info) == 0 && info.totalram > 0) {
      return static_cast<uint64_t>(info.totalram) * static_cast<uint64_t>(info.mem_unit);
    }
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::nullopt;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
  }
};

}  // namespace

std::shared_ptr<SystemResources> make_linux_system_resources() {
  return std::make_shared<LinuxSystemResources>();
}

}  // namespace km::platform::linux_os
