#include "llm/server_child.h"

#include <algorithm>
#include <string_view>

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
  // A line ends here: the port is looked for until found, and the last line kept for the reason
  // of an early end.
  auto line_ended = [&] {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      line.clear();
      return;
    }
    const auto port = port_found ? std::nullopt : parse_listening_port(line);
    MutexLock lock(mutex_);
    last_line_ = line;
    if (port) {
      port_ = port;
      port_found = true;
      changed_.notify_all();
    }
    line.clear();
  };
  auto append = [&](std::string_view piece) {
    line.append(piece.substr(0, kLongestLine - std::min(kLongestLine, line.size())));
  };
  while (!stop.stop_requested()) {
    const auto read = process_->read_error(buffer, sizeof buffer, std::chrono::milliseconds(100));
    if (read.ended) break;
    std::string_view rest(buffer, read.bytes);
    for (size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
      append(rest.substr(0, end));
      line_ended();
      rest.remove_prefix(end + 1);
    }
    append(rest);
  }
  if (!line.empty()) line_ended();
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

std::string ServerChild::last_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MutexLock lock(mutex_);
  while (!output_ended_ && changed_.wait_until(mutex_, deadline)) {
  }
  return last_line_;
}

bool ServerChild::output_ended() {
  MutexLock lock(mutex_);
  return output_ended_;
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
