// The updater's HTTP(S) requests: a small GET for the release feed over libcurl, and the package
// download into an open file over the shared downloader (http_download/download.h), both with a
// connect limit and a stall limit.
//
// Thread-safe: every call uses its own transfer. Transport failures are of kind "network".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "updater/state.h"

namespace km::updater {

struct HttpOptions {
  // Certificates to trust instead of the system's (the tests' own authority).
  std::optional<std::filesystem::path> ca_file;
  std::chrono::seconds connect_limit{30};
  // A transfer that receives nothing for this long fails.
  std::chrono::seconds stall_limit{60};
  std::string accept;
  // Only https, also for redirects; otherwise http and https.
  bool https_only = true;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// GET; any status is an answer. A body longer than `max_body` fails.
UpdateResult<HttpResponse> http_get(const std::string& url, const HttpOptions& options,
                                    size_t max_body);

// Called after every piece of the body is written: its length and the announced length (the
// "Content-Length" of the answer, when it is a decimal number).
using PieceCallback = std::function<void(uint64_t length, std::optional<uint64_t> total)>;

// GET, writing the body to `fd` as it arrives. A status outside 200-299 fails with
// "`Download request failed with status: 404 Not Found`"; more bytes than announced fail.
UpdateResult<void> http_download(const std::string& url, const HttpOptions& options, int fd,
                                 const PieceCallback& on_piece);

// The HTTP reason phrase of a status ("Not Found"), empty for unknown ones.
std::string_view reason_phrase(long status);

}  // namespace km::updater
