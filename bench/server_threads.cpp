// The model server's speed by thread count, on a machine as it is and beside a background
// load of as many busy processes as there are processors: one answer of 64 tokens of the tiny
// test model per iteration. The rows "threads:0" use the count the program would choose at
// that moment (server_threads), which must stay near the best row in both settings.
//
// The counters: threads used, busy processes added, the processors' load when the server
// started (busy_cores) and the tokens of the last answer (0 when the server refused the random
// model's text after generating it). KM_BENCH_THREADS_MAX caps the counts tried (default: the
// processors this process may run on, plus one).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "llama_server/tiny_model.h"
#include "llm/busy_cores.h"
#include "llm/client.h"
#include "llm/http.h"
#include "llm/server_args.h"
#include "llm/server_child.h"
#include "platform/linux/child_process.h"

namespace {

using namespace std::chrono_literals;
namespace llm = km::llm;

constexpr const char* kKey = "bench-key";

// Processes that spin until they are killed with the load.
class BackgroundLoad {
 public:
  explicit BackgroundLoad(int processes) {
    for (int i = 0; i < processes; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        uint64_t n = 0;
        for (;;) benchmark::DoNotOptimize(++n);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BackgroundLoad() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BackgroundLoad(const BackgroundLoad&) = delete;
  BackgroundLoad& operator=(const BackgroundLoad&) = delete;

 private:
  std::vector<pid_t> pids_;
};

int processors() { return static_cast<int>(llm::usable_cpus().size()); }

// A server on the tiny model with the thread count, answering once its model is loaded.
struct TinyServer {
  std::unique_ptr<llm::ServerChild> child;
  llm::LlmClient client;

  bool start(uint32_t threads) {
    static auto spawner = km::platform::posix::make_process_spawner();
    const auto dir = llm::testing::tiny_models_dir();
    auto started = llm::ServerChild::start(
        *spawner,
        {KM_LLAMA_SERVER,
         llm::llama_server_args({dir / "tiny-model.gguf", dir / "tiny-mmproj.gguf"}, threads),
         {{std::string(llm::kApiKeyVariable), kKey}}});
    if (!started) return false;
    child = std::move(*started);
    auto port = child->wait_port(60s);
    if (!port) return false;
    client = llm::LlmClient::make("http://127.0.0.1:" + std::to_string(*port), kKey);
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < give_up) {
      if (llm::count_tokens(client, "x")) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
};

// One plain completion of exactly 64 tokens (the end-of-text token ignored); the tokens the
// server reports, or none on failure. The plain endpoint keeps the chat output parser, which
// may refuse the random model's text, out of the timing.
std::optional<uint32_t> complete(const llm::LlmClient& client) {
  auto started = llm::HttpExchange::start(
      *client.http, {.url = client.base_url + "/completion",
                     .bearer = client.api_key,
                     .json_body = R"({"prompt":"Once upon a time","n_predict":64,)"
                                  R"("ignore_eos":true,"stream":false})",
                     .timeout = std::nullopt});
  if (!started) return std::nullopt;
  std::string body;
  for (;;) {
    auto wake = (*started)->wait(60s);
    body += wake.data;
    if (wake.failure) {
      std::fprintf(stderr, "transfer failed: %s\n", wake.failure->c_str());
      return std::nullopt;
    }
    if (wake.ended) break;
  }
  const auto reply = nlohmann::json::parse(body, nullptr, false);
  if (reply.is_object() && reply.contains("tokens_predicted")) {
    return reply["tokens_predicted"].get<uint32_t>();
  }
  // The server checks the finished text against the model's output format and may refuse the
  // random model's; the tokens were generated all the same, so the time counts (as 0 tokens).
  if (reply.is_object() && reply.contains("error") &&
      body.find("does not match the expected") != std::string::npos) {
    return 0;
  }
  std::fprintf(stderr, "unexpected reply: %s\n", body.substr(0, 300).c_str());
  return std::nullopt;
}

// Arguments: thread count (0 = the program's rule) and whether the background load runs.
void BM_TinyModelAnswer(benchmark::State& state) {
  const bool loaded = state.range(1) != 0;
  BackgroundLoad load(loaded ? processors() : 0);
  if (loaded) std::this_thread::sleep_for(500ms);  // the spinners take their processors
  const double busy = llm::busy_cores_now(200ms).value_or(-1);
  const uint32_t threads =
      state.range(0) > 0 ? static_cast<uint32_t>(state.range(0)) : llm::server_threads();
  TinyServer server;
  if (!server.start(threads)) {
    state.SkipWithError("the server did not start");
    return;
  }
  uint32_t tokens = 0;
  for (auto _ : state) {
    auto answered = complete(server.client);
    if (!answered) answered = complete(server.client);  // a server still settling, once
    if (!answered) {
      state.SkipWithError("the completion failed");
      return;
    }
    tokens = *answered;
  }
  state.counters["threads"] = threads;
  state.counters["busy_added"] = loaded ? processors() : 0;
  state.counters["busy_cores"] = busy;
  state.counters["tokens"] = tokens;
}

void thread_counts(benchmark::internal::Benchmark* b) {
  int most = processors() + 1;
  if (const char* cap = std::getenv("KM_BENCH_THREADS_MAX")) most = std::atoi(cap);
  for (int loaded : {0, 1}) {
    b->Args({0, loaded});
    for (int threads = 1; threads <= most; threads = threads < 4 ? threads + 1 : threads + 2) {
      b->Args({threads, loaded});
    }
    if (most > 4 && (most - 4) % 2 != 0) b->Args({most, loaded});
  }
}

BENCHMARK(BM_TinyModelAnswer)
    ->Apply(thread_counts)
    ->ArgNames({"threads", "loaded"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
