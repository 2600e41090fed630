// Memory and disk figures from Linux: statvfs for a volume's free space, sysinfo (or sysconf)
// for the physical memory.
#pragma once

#include <memory>

#include "platform/system_resources.h"

namespace km::platform::linux_os {

std::shared_ptr<SystemResources> make_linux_system_resources();

}  // namespace km::platform::linux_os
