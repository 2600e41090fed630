// A running model server process: its standard error is read on a thread of its own for the
// whole life of the child, first for the port line, then only to keep the pipe empty (a
// server whose error output nobody reads stalls once the pipe is full).
//
// Thread-safe. Destroying it kills the child and waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "util/app_error.h"
#include "util/mutex.h"

namespace km::llm {

class ServerChild {
 public:
  static Result<std::unique_ptr<ServerChild>> start(platform::ProcessSpawner& spawner,
                                                    const platform::SpawnRequest& request);
  ~ServerChild();
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;

  // The port of the first "listening on" line; none once the output ended without one, or
  // when the limit passed first.
  std::optional<uint16_t> wait_port(std::chrono::milliseconds limit);
  // The last line the child wrote to its error output (not blank, without its ending), once the
  // output has ended or the limit passed; why a server ended on its own is told there (a model
  // it could not load, most often).
  std::string last_line(std::chrono::milliseconds limit);
  bool output_ended();
  bool running();
  int pid() const;
  // Kills the child, waits for it and for the reader; safe to call twice.
  void stop();

 private:
  explicit ServerChild(std::unique_ptr<platform::ChildProcess> process);
  void read_error_output(std::stop_token stop);

  std::unique_ptr<platform::ChildProcess> process_;
  Mutex mutex_;
  CondVar changed_;
  std::optional<uint16_t> port_ KM_GUARDED_BY(mutex_);
  bool output_ended_ KM_GUARDED_BY(mutex_) = false;
  std::string last_line_ KM_GUARDED_BY(mutex_);
  std::jthread reader_;
};

}  // namespace km::llm
