// Memory and disk figures of the computer: the free space of a volume and the size of the
// physical memory.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "util/app_error.h"

namespace km::platform {

class SystemResources {
 public:
  virtual ~SystemResources() = default;
  // The bytes the calling user may still write on the volume that holds the path; the error
  // carries the system's text.
  virtual Result<uint64_t> free_disk_bytes(const std::filesystem::path& path) = 0;
  // The total physical memory in bytes; none when the system does not tell.
  virtual std::optional<uint64_t> total_memory_bytes() = 0;
};

}  // namespace km::platform
