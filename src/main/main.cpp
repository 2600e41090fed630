// The program's entry: runs the program under its supervisor (main/supervisor.h), builds the
// host configuration on a thread of its own, registers the desktop facilities in their fixed
// order, installs the dispatcher, the window handling and the setup sequence, and runs the event
// loop until an exit is requested.
#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "main/host_wiring.h"
#include "main/supervisor.h"
#include "shell/page_process.h"

namespace {

struct ContextThread {
  std::optional<km::main::HostContext> context;
  bool failed = false;
};

void* run_context_thread(void* data) {
  auto* slot = static_cast<ContextThread*>(data);
  try {
    slot->context = km::main::app_context();
  } catch (...) {
    slot->failed = true;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // First: unless this process is the program its supervisor started, it becomes that supervisor
  // and starts the program as a fresh run of this executable.
  if (std::optional<int> supervisor_exit = km::main::supervise(argc, argv)) {
    return *supervisor_exit;
  }
  km::shell::prepare_page_process_environment();
  // The configuration is built on a thread with an 8 MiB stack; the main thread waits for it.
  ContextThread slot;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  if (int error = pthread_create(&thread, &attr, run_context_thread, &slot); error != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(error) << std::endl;
    return 101;
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (slot.failed || !slot.context) {
    std::cerr << "the application context failed during creation" << std::endl;
    return 101;
  }
  return km::main::run_program(std::move(*slot.context), argc, argv);
}
