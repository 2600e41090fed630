// Stopping a process as a deadlock or heavy swapping leaves it: running, its ports taking
// connections, nothing answering.
#pragma once

namespace km::testing {

// Sends SIGSTOP and waits until every thread of the process has stopped. The signal stops the
// threads one by one as each next enters the kernel: until then a thread woken by a connection
// may still answer it, on a busy machine for tens of milliseconds. False when the signal could
// not be sent or the threads did not all stop within the event limit.
bool stop_process(int pid);

}  // namespace km::testing
