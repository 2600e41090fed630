#include "llm/server_child.h"

#include "llm/server_args.h"

namespace km::llm {
namespace {

// Longer lines are cut here: the port line is short.
constexpr size_t kLongestLine = 64 * 1024;

}  // namespace

Result<std::unique_ptr<ServerChild>> ServerChild::start(platform::ProcessSpawner& spawner,
                                                        const platform::SpawnRequest& request) {
  auto process = spawner.spawn(request);
  if (!process) return fail(process.error());
  std::unique_ptr<ServerChild> child(new ServerChild(std::move(*process)));
  child->reader_ =
      std::jthread([raw = child.get()](std::stop_token stop) { raw->read_error_output(stop); });
  return child;
}

ServerChild::ServerChild(std::unique_ptr<platform::ChildProcess> process)
    : process_(std::move(process)) {}

ServerChild::~ServerChild() { stop(); }

void ServerChild::read_error_output(std::stop_token stop) {
  char buffer[8192];
  std::string line;
  bool port_found = false;
  while (!stop.stop_requested()) {
    const auto read = process_->read_error(buffer, sizeof buffer, std::chrono::milliseconds(100));
    if (read.ended) break;
    if (port_found) continue;  // only drained from here on
    for (size_t i = 0; i < read.bytes && !port_found; ++i) {
      if (buffer[i] != '\n') {
        if (line.size() < kLongestLine) line += buffer[i];
        continue;
      }
      if (auto port = parse_listening_port(line)) {
        MutexLock lock(mutex_);
        port_ = port;
        port_found = true;
        changed_.notify_all();
      }
      line.clear();
    }
  }
  MutexLock lock(mutex_);
  output_ended_ = true;
  changed_.notify_all();
}

std::optional<uint16_t> ServerChild::wait_port(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(mutex_);
  while (!port_ && !output_ended_ && changed_.wait_until(mutex_, deadline)) {
  }
  return port_;
}

bool ServerChild::running() { return process_->running(); }

int ServerChild::pid() const { return process_->pid(); }

void ServerChild::stop() {
  process_->kill_and_wait();
  if (reader_.joinable()) {
    reader_.request_stop();
    reader_.join();
  }
}

}  // namespace km::llm
