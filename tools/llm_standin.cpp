// A stand-in for the model server, for the faults a real one will not produce on demand.
//
// It takes the real server's command line (and ignores what it does not need), binds
// 127.0.0.1 on a port of the system's choice, prints "listening on http://127.0.0.1:PORT" to
// standard error and keeps writing there. GET /health needs no key; POST /tokenize and
// POST /v1/chat/completions need "Authorization: Bearer KEY" (KEY from --api-key or the
// environment variable LLAMA_API_KEY). One token per byte of content.
//
// Behaviour comes from the JSON file named by KM_STANDIN_SCRIPT (every member optional):
//   exit_before_port    exit 1 before printing the port line
//   port_delay_ms       wait before printing the port line
//   health_503_count    the first this many /health requests answer 503
//   loading_ms          /health answers 503 "Loading model" until this long after the start,
//                       as a server still loading a large model
//   health_stall_count  the first this many /health requests (after those) wait health_stall_ms
//                       before they answer
//   stderr_per_request  bytes written to standard error on every request
//   tokenize_status     status of every tokenize reply (200)
//   chats               answers to the chat requests, in order; the last one repeats:
//     status            the reply's status (200); other statuses get a small JSON body
//     head_delay_ms     wait before the reply head
//     content           text pieces sent as chunks, then a finish and a usage event
//     error             after the content pieces, the error event the real server sends when
//                       a generation fails mid-way ({"error": {"code": 500, "message": this,
//                       "type": "server_error"}}), and the body ends without finish, usage
//                       or "[DONE]"
//     error_depth       after the content pieces, an error event whose "error" member is this
//                       many arrays nested in each other, and the body ends there
//     unended_bytes     after the content pieces, one data line of this many bytes, written in
//                       64 KiB pieces and never ended by a blank line, and the body ends there
//     finish_reason     "stop" by default; null sends none
//     done              send "data: [DONE]" at the end (true)
//     writes            raw writes instead of content: [{"bytes": "...", "delay_ms": 0}]
//     stall_ms          wait this long before ending the body
//     keepalive_ms      after the writes, send ":\n\n" this often until the client leaves
//     crash             exit 3 after the writes, in the middle of the reply
//     freeze            stop the whole process (SIGSTOP) after the writes, as a deadlocked or
//                       swapped-out server: its port stays open and takes connections, but
//                       nothing answers, /health included
// Every request is appended to the file named by KM_STANDIN_LOG as one JSON line with
// "path", "headers" and "body"; the first line holds "argv" and "api_key".
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

std::mutex log_mutex;

void append_log(const json& line) {
  const char* path = std::getenv("KM_STANDIN_LOG");
  if (!path) return;
  std::lock_guard lock(log_mutex);
  std::ofstream out(path, std::ios::app);
  out << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
}

void chatter(size_t bytes) {
  static const std::string line(127, '.');
  while (bytes > 0) {
    const size_t n = std::min(bytes, line.size());
    std::fprintf(stderr, "%.*s\n", static_cast<int>(n), line.data());
    bytes -= n;
  }
  std::fflush(stderr);
}

json load_script() {
  const char* path = std::getenv("KM_STANDIN_SCRIPT");
  if (!path) return json::object();
  std::ifstream in(path);
  json script = json::parse(in, nullptr, false);
  return script.is_object() ? script : json::object();
}

void sleep_ms(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(milliseconds(ms));
}

std::string event(const json& chunk) { return "data: " + chunk.dump() + "\n\n"; }

// The raw writes of one scripted chat answer.
std::vector<std::pair<std::string, int64_t>> writes_of(const json& chat) {
  std::vector<std::pair<std::string, int64_t>> writes;
  if (chat.contains("writes")) {
    for (const auto& w : chat["writes"]) {
      writes.emplace_back(w.value("bytes", ""), w.value("delay_ms", int64_t{0}));
    }
    return writes;
  }
  size_t completion = 0;
  for (const auto& piece : chat.value("content", json::array({"hello"}))) {
    writes.emplace_back(
        event({{"choices",
                {{{"index", 0}, {"delta", {{"content", piece}}}, {"finish_reason", nullptr}}}}}),
        0);
    ++completion;
  }
  // Written as text: a value this deep would run the stand-in's own writer out of stack.
  if (chat.contains("error_depth")) {
    const size_t depth = chat["error_depth"].get<size_t>();
    writes.emplace_back(
        "data: {\"error\":" + std::string(depth, '[') + std::string(depth, ']') + "}\n\n", 0);
    return writes;
  }
  if (chat.contains("unended_bytes")) {
    writes.emplace_back("data: ", 0);
    for (size_t left = chat["unended_bytes"].get<size_t>(); left > 0;) {
      const size_t piece = std::min<size_t>(left, 64 * 1024);
      writes.emplace_back(std::string(piece, 'x'), 0);
      left -= piece;
    }
    return writes;
  }
  if (chat.contains("error")) {
    writes.emplace_back(
        event({{"error", {{"code", 500}, {"message", chat["error"]}, {"type", "server_error"}}}}),
        0);
    return writes;
  }
  json finish = chat.contains("finish_reason") ? chat["finish_reason"] : json("stop");
  writes.emplace_back(
      event({{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", finish}}}}}),
      0);
  writes.emplace_back(
      event({{"choices", json::array()},
             {"usage", {{"prompt_tokens", 11}, {"completion_tokens", completion}}}}),
      0);
  if (chat.value("done", true)) writes.emplace_back("data: [DONE]\n\n", 0);
  return writes;
}

}  // namespace

int main(int argc, char** argv) {
  std::string api_key;
  if (const char* key = std::getenv("LLAMA_API_KEY")) api_key = key;
  json args = json::array();
  for (int i = 1; i < argc; ++i) {
    args.push_back(argv[i]);
    if (std::string(argv[i]) == "--api-key" && i + 1 < argc) api_key = argv[i + 1];
  }
  append_log({{"argv", args}, {"api_key", api_key}});

  const json script = load_script();
  if (script.value("exit_before_port", false)) {
    std::fprintf(stderr, "error: the model could not be loaded\n");
    return 1;
  }
  const auto loaded_at = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(script.value("loading_ms", int64_t{0}));
  const size_t health_503 = script.value("health_503_count", size_t{0});
  const size_t health_stalls = script.value("health_stall_count", size_t{0});
  const auto health_stall = std::chrono::milliseconds(script.value("health_stall_ms", 0));
  std::atomic<size_t> health_count{0};
  const size_t per_request = script.value("stderr_per_request", size_t{0});
  const json chats = script.value("chats", json::array({json::object()}));
  std::atomic<size_t> chat_count{0};

  httplib::Server server;
  // Logged on arrival, before the answer, so that tests see requests whose answers never end.
  auto log_request = [](const httplib::Request& req) {
    json headers = json::object();
    for (const auto& [name, value] : req.headers) headers[name] = value;
    append_log(
        {{"path", req.path}, {"method", req.method}, {"headers", headers}, {"body", req.body}});
  };
  auto authorized = [&](const httplib::Request& req, httplib::Response& res) {
    log_request(req);
    chatter(per_request);
    if (req.get_header_value("Authorization") == "Bearer " + api_key) return true;
    res.status = 401;
    res.set_content(R"({"error":{"code":401,"message":"Invalid API Key"}})", "application/json");
    return false;
  };

  server.Get("/health", [&](const httplib::Request& req, httplib::Response& res) {
    log_request(req);
    chatter(per_request);
    const size_t n = health_count++;
    if (n < health_503 || std::chrono::steady_clock::now() < loaded_at) {
      res.status = 503;
      res.set_content(R"({"error":{"code":503,"message":"Loading model"}})", "application/json");
      return;
    }
    if (n < health_503 + health_stalls) std::this_thread::sleep_for(health_stall);
    res.set_content(R"({"status":"ok"})", "application/json");
  });

  server.Post("/tokenize", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    const int status = script.value("tokenize_status", 200);
    if (status != 200) {
      res.status = status;
      res.set_content(R"({"error":"scripted"})", "application/json");
      return;
    }
    const json body = json::parse(req.body, nullptr, false);
    const std::string content = body.is_object() ? body.value("content", "") : "";
    json tokens = json::array();
    for (size_t i = 0; i < content.size(); ++i)
      tokens.push_back(static_cast<unsigned char>(content[i]));
    res.set_content(json({{"tokens", tokens}}).dump(), "application/json");
  });

  server.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    const size_t n = chat_count++;
    const json chat = chats.empty() ? json::object() : chats[std::min(n, chats.size() - 1)];
    sleep_ms(chat.value("head_delay_ms", int64_t{0}));
    const int status = chat.value("status", 200);
    if (status != 200) {
      res.status = status;
      res.set_content(R"({"error":{"code":500,"message":"scripted failure"}})", "application/json");
      return;
    }
    auto writes = writes_of(chat);
    const int64_t stall = chat.value("stall_ms", int64_t{0});
    const int64_t keepalive = chat.value("keepalive_ms", int64_t{0});
    const bool crash = chat.value("crash", false);
    const bool freeze = chat.value("freeze", false);
    res.set_chunked_content_provider("text/event-stream", [=](size_t, httplib::DataSink& sink) {
      for (const auto& [bytes, delay] : writes) {
        sleep_ms(delay);
        if (!bytes.empty() && !sink.write(bytes.data(), bytes.size())) return false;
      }
      if (crash) _exit(3);
      if (freeze) ::raise(SIGSTOP);
      while (keepalive > 0) {
        sleep_ms(keepalive);
        if (!sink.write(":\n\n", 3)) return false;
      }
      sleep_ms(stall);
      sink.done();
      return true;
    });
  });

  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "error: cannot bind 127.0.0.1\n");
    return 1;
  }
  sleep_ms(script.value("port_delay_ms", int64_t{0}));
  std::fprintf(stderr,
               "main: server is listening on http://127.0.0.1:%d - starting the main loop\n", port);
  std::fflush(stderr);
  return server.listen_after_bind() ? 0 : 1;
}
