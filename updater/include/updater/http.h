// The updater's HTTP(S) requests: a small GET for the release feed over libcurl, and the package
// download into an open file over the shared downloader (http_download/download.h), both with a
// connect limit, a stall limit and a stop that ends them at once; the feed request also has a
// limit for the whole transfer.
//
// Thread-safe: every call uses its own transfer. Transport failures are of kind "network".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "updater/state.h"

namespace km::updater {

struct HttpOptions {
  // Certificates to trust instead of the system's (the tests' own authority).
  std::optional<std::filesystem::path> ca_file;
  std::chrono::seconds connect_limit{30};
  // A transfer that receives nothing for this long fails.
  std::chrono::seconds stall_limit{60};
  // The longest the feed request may take from start to end, the name look-up, the connection
  // (up to connect_limit of it) and every redirect included: a server slow to accept leaves the
  // transfer that much less. A feed of a few kilobytes that trickles in would otherwise keep the
  // check busy for as long as the server likes. The package download has none (its size is the
  // release's); its stall limit and the stop bound it.
  std::chrono::seconds total_limit{60};
  // Once a stop is requested the transfer fails at once (kind "network"), and so does any
  // transfer started afterwards: the program's end and a cancelled task do not wait on the
  // network.
  std::stop_token stop;
  std::string accept;
  // Only https, also for redirects; otherwise http and https.
  bool https_only = true;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// GET; any status is an answer. A body longer than `max_body` fails, and so does a request that
// outlasts the total limit.
UpdateResult<HttpResponse> http_get(const std::string& url, const HttpOptions& options,
                                    size_t max_body);

// The failure text of a transfer ended by its stop.
inline constexpr std::string_view kTransferStopped = "the transfer was stopped";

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
