// Starts the program given on its command line the way the application starts its model
// server, prints the child's process id (one line on standard error) and waits until it is
// killed. Tests kill it and look
// whether the child went with it.
#include <unistd.h>

#include <cstdio>

#include "platform/linux/child_process.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: km_spawn_probe PROGRAM [ARG...]\n");
    return 2;
  }
  km::platform::SpawnRequest request{argv[1], {}, {}};
  for (int i = 2; i < argc; ++i) request.args.emplace_back(argv[i]);
  auto child = km::platform::posix::make_process_spawner()->spawn(request);
  if (!child) {
    std::fprintf(stderr, "cannot start %s\n", argv[1]);
    return 1;
  }
  std::fprintf(stderr, "%d\n", (*child)->pid());
  std::fflush(stderr);
  for (;;) pause();
}
