// HTTP over libcurl for the local model server: one shared client (its connections are reused
// by every exchange) and exchanges that are driven step by step, so that the caller decides
// at every wake-up whether a cancellation, a deadline or new data comes first. Requests never
// go through a proxy, whatever the environment names.
//
// HttpClient is thread-safe and shared by copies of the engine's client. An HttpExchange
// belongs to one thread, except wake(), which any thread may call.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "llm/error.h"

namespace km::llm {

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The curl share handle that carries the connection cache.
  void* share_handle() const { return share_; }

 private:
  struct Locks;
  std::unique_ptr<Locks> locks_;
  void* share_ = nullptr;
};

struct HttpRequest {
  std::string url;
  // Sent as "Authorization: Bearer {}" when not empty.
  std::string bearer;
  // A POST with a JSON body when set, else a GET.
  std::optional<std::string> json_body;
  // A limit for the whole exchange, enforced by curl; none by default.
  std::optional<std::chrono::milliseconds> timeout;
};

class HttpExchange {
 public:
  // What one wait brought; several of these may come together.
  struct Wake {
    bool head = false;   // the status line and headers are complete (first time only)
    std::string data;    // body bytes that arrived
    bool ended = false;  // the exchange is over (see failure)
    std::optional<std::string> failure;  // the transfer failed; the description
  };

  // Starts the request; fails with the library's text when it cannot be set up.
  static LlmResult<std::unique_ptr<HttpExchange>> start(HttpClient& client, HttpRequest request);
  ~HttpExchange();
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Drives the transfer and waits at most `timeout` for something to happen or for wake().
  Wake wait(std::chrono::milliseconds timeout);
  // Ends a wait early; callable from any thread.
  void wake();

  long status() const { return status_; }
  const std::string& url() const { return url_; }
  // The text of a status from 400 to 599, for Transport errors.
  std::string status_error() const;

 private:
  HttpExchange() = default;
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  void collect(Wake& wake);

  void* multi_ = nullptr;
  void* easy_ = nullptr;
  void* headers_ = nullptr;
  std::string url_;
  std::string body_;
  std::string pending_;
  long status_ = 0;
  bool head_seen_ = false;
  bool head_reported_ = false;
  bool ended_ = false;
  char error_text_[256] = {};
};

}  // namespace km::llm
