// A loopback HTTP host of files for download tests (cpp-httplib on 127.0.0.1, any free port).
// Each path can be scripted: a fixed status, a redirect, a host that ignores ranges or answers
// a range from the wrong offset, slow or stalling bodies. Every request is recorded.
//
// Thread-safe; the server runs on a thread of its own until the host is destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace km::testing {

struct HostedFile {
  std::string content{};
  // A status answered instead of the file (404, 416, ...), without a body worth reading.
  int status = 0;
  // Answered with 302 and this location (a path on this host or a full address).
  std::string redirect_to{};
  // Answer a range request with 200 and the whole file.
  bool ignore_range = false;
  // Added to the start a 206 answer claims (and serves from).
  long range_shift = 0;
  // Bytes per write, and the pause after each write.
  size_t chunk_bytes = 64 * 1024;
  std::chrono::milliseconds chunk_pause{0};
  // After this many body bytes the host stops sending (without closing) until it is destroyed
  // or release_stalls() lets the rest go.
  std::optional<size_t> stall_after{};
  // Extra bytes sent beyond the content (a host that sends more than it should).
  size_t extra_bytes = 0;
  // The connection ends after this many body bytes. With a length announced the client sees
  // a broken transfer; without one it cannot tell that from the whole file.
  std::optional<size_t> close_after{};
  // Sent without a length, the end of the body being the end of the connection.
  bool close_delimited = false;
};

struct RecordedRequest {
  std::string path;
  // The "Range" header, when the request had one.
  std::optional<std::string> range;
  // The "User-Agent" and "Accept" headers, empty when absent.
  std::string user_agent{};
  std::string accept{};
};

class FileHost {
 public:
  // Listens on the port given, or on any free one.
  explicit FileHost(int port = 0);
  ~FileHost();
  FileHost(const FileHost&) = delete;
  FileHost& operator=(const FileHost&) = delete;

  // "http://127.0.0.1:{port}".
  std::string base_url() const;
  void put(const std::string& path, HostedFile file);
  std::vector<RecordedRequest> requests() const;
  // Stalled bodies go on, and later ones no longer stall.
  void release_stalls();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  mutable std::mutex mutex_;
  std::map<std::string, HostedFile> files_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace km::testing
