#include "llm/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>

namespace km::llm {
namespace {

// libcurl wants its global set-up done once, before any other thread uses it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct HttpClient::Locks {
  std::mutex mutexes[CURL_LOCK_DATA_LAST];
};

HttpClient::HttpClient() : locks_(std::make_unique<Locks>()) {
  init_curl_once();
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_USERDATA, locks_.get());
  curl_share_setopt(
      share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Locks*>(user)->mutexes[data].lock();
      });
  curl_share_setopt(
      share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void* user) {
        static_cast<Locks*>(user)->mutexes[data].unlock();
      });
  share_ = share;
}

HttpClient::~HttpClient() { curl_share_cleanup(static_cast<CURLSH*>(share_)); }

LlmResult<std::unique_ptr<HttpExchange>> HttpExchange::start(HttpClient& client,
                                                             HttpRequest request) {
  init_curl_once();
  std::unique_ptr<HttpExchange> exchange(new HttpExchange());
  exchange->url_ = std::move(request.url);
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  exchange->easy_ = easy;
  exchange->multi_ = multi;
  if (!easy || !multi) return llm_fail(LlmError::transport("HTTP client unavailable"));

  curl_easy_setopt(easy, CURLOPT_URL, exchange->url_.c_str());
  curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(client.share_handle()));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange->error_text_);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpExchange::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, exchange.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpExchange::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, exchange.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
  // The server is this program's own child on the loopback: a proxy from the environment
  // (http_proxy, all_proxy, whatever no_proxy says) would be handed the prompts and the key,
  // and one that cannot reach this machine would make the server look dead.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  if (request.timeout) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }

  curl_slist* headers = nullptr;
  if (!request.bearer.empty()) {
    headers = curl_slist_append(headers, ("Authorization: Bearer " + request.bearer).c_str());
  }
  if (request.json_body) {
    exchange->body_ = std::move(*request.json_body);
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // Large bodies (images) would otherwise wait for a "100 Continue" first.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->body_.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(exchange->body_.size()));
  }
  exchange->headers_ = headers;
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    return llm_fail(LlmError::transport("HTTP client unavailable"));
  }
  return exchange;
}

HttpExchange::~HttpExchange() {
  if (multi_ && easy_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), easy_);
  if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

size_t HttpExchange::on_header(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<HttpExchange*>(self);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      exchange->status_ = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    }
  } else if ((line == "\r\n" || line == "\n") && exchange->status_ >= 200) {
    exchange->head_seen_ = true;
  }
  return size * count;
}

size_t HttpExchange::on_body(char* data, size_t size, size_t count, void* self) {
  auto* exchange = static_cast<HttpExchange*>(self);
  exchange->head_seen_ = true;
  exchange->pending_.append(data, size * count);
  return size * count;
}

void HttpExchange::collect(Wake& wake) {
  if (head_seen_ && !head_reported_) {
    head_reported_ = true;
    wake.head = true;
  }
  wake.data += pending_;
  pending_.clear();
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(static_cast<CURLM*>(multi_), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    ended_ = true;
    wake.ended = true;
    if (message->data.result != CURLE_OK) {
      const char* detail = error_text_[0] ? error_text_ : curl_easy_strerror(message->data.result);
      wake.failure = fmt::format("{}: {}", url_, detail);
    } else if (!head_reported_) {
      head_reported_ = true;
      wake.head = true;
    }
  }
}

HttpExchange::Wake HttpExchange::wait(std::chrono::milliseconds timeout) {
  Wake wake;
  if (ended_) {
    wake.ended = true;
    return wake;
  }
  auto* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  curl_multi_perform(multi, &running);
  collect(wake);
  if (wake.head || !wake.data.empty() || wake.ended) return wake;
  curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<int64_t>(0, timeout.count())),
                  nullptr);
  curl_multi_perform(multi, &running);
  collect(wake);
  return wake;
}

void HttpExchange::wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

std::string HttpExchange::status_error() const {
  return fmt::format("{}: HTTP status {}", url_, status_);
}

}  // namespace km::llm
