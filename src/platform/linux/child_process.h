// Child processes by fork and exec: the child asks for SIGKILL when its parent thread ends
// (PR_SET_PDEATHSIG) and gives up when the parent is already gone. The forks run on a
// thread of their own that lives as long as the program, since the death signal follows the
// thread that forked, not the process.
#pragma once

#include <memory>

#include "platform/child_process.h"

namespace km::platform::posix {

std::shared_ptr<ProcessSpawner> make_process_spawner();

}  // namespace km::platform::posix
