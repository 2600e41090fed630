#include "http_download/download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

namespace km::http {
namespace {

// Large reads keep the per-chunk overhead (callback, write call, progress) small on fast links.
constexpr long kChunkBytes = 512 * 1024;

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string system_text(int error) { return std::system_category().message(error); }

bool ascii_starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// "Content-Length": a decimal number with an optional leading "+".
std::optional<uint64_t> parse_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first byte position of "Content-Range: bytes N-M/T".
std::optional<uint64_t> content_range_start(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (!ascii_starts_with_nocase(value, "bytes")) return std::nullopt;
  value.remove_prefix(5);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  uint64_t start = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
  if (ec != std::errc() || end == value.data() + value.size() || *end != '-') return std::nullopt;
  return start;
}

NetworkCause cause_of(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return NetworkCause::HostUnknown;
    case CURLE_COULDNT_CONNECT:
      if (os_errno == ECONNREFUSED) return NetworkCause::Refused;
      if (os_errno == ENETUNREACH || os_errno == EHOSTUNREACH || os_errno == ENETDOWN ||
          os_errno == EHOSTDOWN) {
        return NetworkCause::Unreachable;
      }
      if (os_errno == ETIMEDOUT) return NetworkCause::TimedOut;
      return NetworkCause::Other;
    case CURLE_OPERATION_TIMEDOUT:
      return NetworkCause::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return NetworkCause::Interrupted;
    default:
      return NetworkCause::Other;
  }
}

struct FileCloser {
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// What the callbacks of one transfer share.
struct Transfer {
  const DownloadRequest* request = nullptr;
  std::stop_token cancel;
  CURL* easy = nullptr;
  // From the headers of the latest response (a redirect starts a new one).
  std::optional<uint64_t> range_start;
  std::optional<uint64_t> announced;
  FileCloser file;
  int out_fd = -1;  // the file's descriptor or the caller's
  uint64_t body_bytes = 0;
  bool opened = false;
  bool appended = false;
  uint64_t file_bytes = 0;
  long status = 0;
  // Set by a callback that stopped the transfer.
  std::optional<DownloadError> error;
};

// Looks at the answer once its body starts (or ends empty) and opens the file for it.
bool open_for_answer(Transfer& t) {
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status < 200 || t.status > 299) {
    t.error = DownloadError{DownloadErrorKind::HttpStatus, "", t.status};
    return false;
  }
  const DownloadRequest& r = *t.request;
  bool resume = t.status == 206 && r.resume_from > 0;
  if (t.status == 206) {
    uint64_t asked = r.resume_from;
    if (!t.range_start || *t.range_start != asked) {
      std::string got = t.range_start ? std::to_string(*t.range_start) : "none";
      t.error = DownloadError{
          DownloadErrorKind::BadRange,
          "partial answer starts at " + got + ", asked for " + std::to_string(asked), t.status};
      return false;
    }
  }
  if (r.fd >= 0) {
    t.out_fd = r.fd;
  } else {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (resume ? O_APPEND : O_TRUNC);
    t.file.fd = ::open(r.file.c_str(), flags, 0644);
    if (t.file.fd < 0) {
      t.error = DownloadError{DownloadErrorKind::File, system_text(errno), t.status};
      return false;
    }
    t.out_fd = t.file.fd;
  }
  t.opened = true;
  t.appended = resume;
  t.file_bytes = resume ? r.resume_from : 0;
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t.range_start.reset();
    t.announced.reset();
  } else if (ascii_starts_with_nocase(line, "content-range:")) {
    t.range_start = content_range_start(line.substr(14));
  } else if (ascii_starts_with_nocase(line, "content-length:")) {
    t.announced = parse_length(trim_blanks(line.substr(15)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  if (t.cancel.stop_requested()) {
    t.error = DownloadError{DownloadErrorKind::Cancelled, "cancelled", t.status};
    return 0;
  }
  if (!t.opened && !open_for_answer(t)) return 0;
  uint64_t limit = t.request->max_file_bytes;
  if (limit != 0 && (t.file_bytes > limit || length > limit - t.file_bytes)) {
    t.error = DownloadError{DownloadErrorKind::TooLarge,
                            "more than the expected " + std::to_string(limit) + " bytes", t.status};
    return 0;
  }
  if (t.announced && (t.body_bytes > *t.announced || length > *t.announced - t.body_bytes)) {
    t.error = DownloadError{
        DownloadErrorKind::Overlong,
        "the server sent more than the " + std::to_string(*t.announced) + " bytes it announced",
        t.status};
    return 0;
  }
  const char* next = data;
  size_t left = length;
  while (left > 0) {
    ssize_t written = ::write(t.out_fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      t.error = DownloadError{DownloadErrorKind::File, system_text(errno), t.status};
      return 0;
    }
    next += written;
    left -= static_cast<size_t>(written);
  }
  t.file_bytes += length;
  t.body_bytes += length;
  if (t.request->on_progress) t.request->on_progress(t.file_bytes);
  if (t.request->on_body_progress) t.request->on_body_progress(t.body_bytes, t.announced);
  return length;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

}  // namespace

std::expected<DownloadResult, DownloadError> download_to_file(const DownloadRequest& request,
                                                              std::stop_token cancel) {
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    return std::unexpected(DownloadError{DownloadErrorKind::Transport, "cannot create a client"});
  }

  Transfer t;
  t.request = &request;
  t.cancel = cancel;
  t.easy = easy.get();
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  bool https = ascii_starts_with_nocase(request.url, "https:");
  std::string range =
      request.resume_from > 0 ? std::to_string(request.resume_from) + "-" : std::string();

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connect_timeout.count()));
  if (request.stall_timeout.count() > 0) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_timeout.count()));
  }
  if (!range.empty()) curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
  if (!request.user_agent.empty()) {
    curl_easy_setopt(e, CURLOPT_USERAGENT, request.user_agent.c_str());
  }
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  if (!request.accept.empty()) {
    headers.reset(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  }
  if (!request.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file.c_str());
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kChunkBytes);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  curl_multi_add_handle(multi.get(), e);
  CURLcode code = CURLE_OK;
  bool done = false;
  {
    // A cancellation wakes the wait for data at once.
    std::stop_callback wake(cancel, [m = multi.get()] { curl_multi_wakeup(m); });
    while (!done) {
      if (cancel.stop_requested()) {
        t.error = DownloadError{DownloadErrorKind::Cancelled, "cancelled", t.status};
        break;
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(multi.get(), &running);
      if (mc != CURLM_OK) {
        curl_multi_remove_handle(multi.get(), e);
        return std::unexpected(
            DownloadError{DownloadErrorKind::Transport, curl_multi_strerror(mc)});
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
          code = message->data.result;
          done = true;
        }
      }
      if (!done && running > 0) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
      if (!done && running == 0) done = true;
    }
  }
  curl_multi_remove_handle(multi.get(), e);

  if (t.error) return std::unexpected(std::move(*t.error));
  if (code != CURLE_OK) {
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    long os_errno = 0;
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &os_errno);
    return std::unexpected(
        DownloadError{DownloadErrorKind::Transport, text, t.status, cause_of(code, os_errno)});
  }
  // An empty body never reached the callback.
  if (!t.opened && !open_for_answer(t)) return std::unexpected(std::move(*t.error));
  return DownloadResult{t.status, t.appended, t.file_bytes};
}

std::string describe(const DownloadError& error) {
  switch (error.kind) {
    case DownloadErrorKind::HttpStatus:
      return "HTTP " + std::to_string(error.status);
    case DownloadErrorKind::Cancelled:
      return "cancelled";
    default:
      return error.message;
  }
}

}  // namespace km::http
