// One HTTP(S) GET streamed into a file: resume with a range request, a connection limit and a
// limit per wait for data, a cap on the bytes received, cancellation by stop token, and a
// callback after every chunk written. Redirects are followed (an https address never to plain
// http); the system's certificate store is used unless a bundle is given.
//
// The file is opened only once a 2xx answer has arrived, so a refused request leaves it as it
// was. Nothing is held in memory beyond one chunk.
//
// Thread-safe: calls share nothing and may run at once on different threads. The callback runs
// on the calling thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace km::http {

struct DownloadRequest {
  std::string url;
  // Where the body goes. A 206 answer to a resume is appended; any other 2xx answer replaces
  // the file.
  std::filesystem::path file;
  // When not 0, the request asks for "Range: bytes={resume_from}-" and a 206 answer must start
  // exactly there.
  uint64_t resume_from = 0;
  // When not 0, the transfer fails as soon as the file would grow beyond this many bytes.
  uint64_t max_file_bytes = 0;
  std::chrono::seconds connect_timeout{30};
  // The longest wait for the next data; 0 = none.
  std::chrono::seconds stall_timeout{60};
  // A certificate bundle used in place of the system store (tests with their own authority).
  std::filesystem::path ca_file;
  // After each chunk written: the bytes now in the file.
  std::function<void(uint64_t file_bytes)> on_progress;
  // After each chunk written, for callers that show a total: the body bytes of this answer so
  // far and the length it announced ("Content-Length"), when it did.
  std::function<void(uint64_t body_bytes, std::optional<uint64_t> announced)> on_body_progress;
  // Only https, for the address and every redirect (otherwise an https address is still never
  // redirected to plain http).
  bool https_only = false;
  // Sent when not empty: "User-Agent" and "Accept".
  std::string user_agent;
  std::string accept;
  // When 0 or more, the body goes to this descriptor (the caller's, left open: a file it made
  // with its own flags) instead of `file`; resume_from must be 0 then.
  int fd = -1;
};

enum class DownloadErrorKind {
  Transport,   // connection, TLS, stream, stall: message holds the client's text
  HttpStatus,  // a final status outside 200..299: status holds it, the body was not read
  BadRange,    // a 206 answer that does not start where the request asked
  TooLarge,    // the body would make the file longer than max_file_bytes
  Overlong,    // the server sent more than the length it announced
  File,        // opening or writing the file: message holds the system's text
  Cancelled,   // the stop token fired while the body was read
};

// What kept a Transport error's bytes from arriving, as far as the client can tell; the
// callers word it for the user.
enum class NetworkCause {
  Other,        // TLS, protocol, anything not below
  HostUnknown,  // the host name could not be resolved (often: no network at all)
  Unreachable,  // no route to the host or its network
  Refused,      // the host refused the connection
  TimedOut,     // connecting took too long, or no data came for the stall limit
  Interrupted,  // the connection broke while the body was read
};

struct DownloadError {
  DownloadErrorKind kind = DownloadErrorKind::Transport;
  std::string message;
  long status = 0;
  NetworkCause cause = NetworkCause::Other;
};

struct DownloadResult {
  long status = 0;
  // True when the body was appended to the existing file (a 206 answer to a resume).
  bool appended = false;
  // Bytes in the file at the end.
  uint64_t file_bytes = 0;
};

// Runs the request to its end. The token is looked at before every chunk and wakes a wait for
// data at once.
std::expected<DownloadResult, DownloadError> download_to_file(const DownloadRequest& request,
                                                              std::stop_token cancel = {});

// A short English description of the error for logs and messages.
std::string describe(const DownloadError& error);

}  // namespace km::http
