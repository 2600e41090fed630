#include "updater/http.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>

#include "http_download/download.h"
#include "updater/feed.h"

namespace km::updater {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the feed request collects: the status of the last answer (after redirects) and the body
// in memory up to a limit.
struct Transfer {
  CURL* curl = nullptr;
  long status = 0;
  std::string body;
  size_t max_body = 0;
  std::stop_token stop;
  std::optional<UpdateFailure> failure;
};

std::unexpected<UpdateFailure> stopped() {
  return update_failure(UpdateErrorKind::Network, std::string(kTransferStopped));
}

// libcurl calls this while it waits for data too (about once a second when nothing comes), so
// a stop ends even a transfer that has stalled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->stop.stop_requested()) return 0;
  transfer->failure = stopped().error();
  return 1;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view code = line.substr(space + 1, 3);
      std::from_chars(code.data(), code.data() + code.size(), transfer->status);
    }
  }
  return size * count;
}

std::string status_text(long status) {
  std::string text = std::to_string(status);
  if (auto reason = reason_phrase(status); !reason.empty()) text += " " + std::string(reason);
  return text;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (transfer->body.size() + length > transfer->max_body) {
    transfer->failure =
        UpdateFailure{UpdateErrorKind::Network,
                      "the answer is larger than " + std::to_string(transfer->max_body) + " bytes"};
    return 0;
  }
  transfer->body.append(data, length);
  return length;
}

UpdateResult<void> perform(const std::string& url, const HttpOptions& options, Transfer& transfer) {
  if (options.stop.stop_requested()) return stopped();
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return update_failure(UpdateErrorKind::Network, "cannot start an HTTP request");
  transfer.curl = curl.get();
  transfer.stop = options.stop;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (!options.accept.empty()) {
    headers.reset(curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));
  }
  const char* protocols = options.https_only ? "https" : "http,https";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUpdaterUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_limit.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(options.total_limit).count()));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  CURLcode code = curl_easy_perform(c);
  if (transfer.failure) return std::unexpected(*transfer.failure);
  if (code != CURLE_OK) {
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return update_failure(UpdateErrorKind::Network,
                          "error sending request for url (" + url + "): " + text);
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  transfer.status = status;
  return {};
}

}  // namespace

UpdateResult<HttpResponse> http_get(const std::string& url, const HttpOptions& options,
                                    size_t max_body) {
  Transfer transfer;
  transfer.max_body = max_body;
  if (auto done = perform(url, options, transfer); !done) return std::unexpected(done.error());
  return HttpResponse{transfer.status, std::move(transfer.body)};
}

UpdateResult<void> http_download(const std::string& url, const HttpOptions& options, int fd,
                                 const PieceCallback& on_piece) {
  http::DownloadRequest request;
  request.url = url;
  request.fd = fd;
  request.user_agent = kUpdaterUserAgent;
  request.accept = options.accept;
  request.https_only = options.https_only;
  if (options.ca_file) request.ca_file = *options.ca_file;
  request.connect_timeout = options.connect_limit;
  request.stall_timeout = options.stall_limit;
  // The package has no total limit: a large one on a slow line takes as long as it takes.
  uint64_t reported = 0;
  request.on_body_progress = [&](uint64_t body_bytes, std::optional<uint64_t> announced) {
    if (on_piece) on_piece(body_bytes - reported, announced);
    reported = body_bytes;
  };
  auto done = http::download_to_file(request, options.stop);
  if (done) return {};
  const http::DownloadError& error = done.error();
  switch (error.kind) {
    case http::DownloadErrorKind::HttpStatus:
      return update_failure(UpdateErrorKind::Network, "`Download request failed with status: " +
                                                          status_text(error.status) + "`");
    case http::DownloadErrorKind::File:
      return update_failure(UpdateErrorKind::Unknown, "cannot write the package: " + error.message);
    case http::DownloadErrorKind::Cancelled:
      return stopped();
    case http::DownloadErrorKind::Transport:
      return update_failure(UpdateErrorKind::Network,
                            "error sending request for url (" + url + "): " + error.message);
    default:
      return update_failure(UpdateErrorKind::Network, http::describe(error));
  }
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

}  // namespace km::updater
