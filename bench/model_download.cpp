// Downloading and verifying a model file from a loopback host, beside "curl -o" followed by
// "sha256sum" of the same file in the same run. The counters give both times, their ratio
// (the aim is at most 1.3) and how far the process's peak memory grew over the run, which must
// not depend on the file size.
//
// KM_BENCH_DOWNLOAD_MIB sets the file size (default 1024).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "llm/model_download.h"

namespace {

namespace fs = std::filesystem;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

uint64_t file_bytes() {
  const char* mib = std::getenv("KM_BENCH_DOWNLOAD_MIB");
  return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 1024) << 20;
}

// A file of pseudo-random bytes and its digest, written once per run.
struct HostedModel {
  fs::path dir;
  fs::path source;
  std::string digest;
  uint64_t size = 0;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  HostedModel() {
    dir = fs::temp_directory_path() / fmt::format("km-bench-download-{}", getpid());
    fs::create_directories(dir / "out");
    source = dir / "source.bin";
    size = file_bytes();
    std::mt19937_64 random(42);
    std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (uint64_t written = 0; written < size; written += 1 << 20) {
      for (auto& word : block) word = random();
      auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
      crypto_hash_sha256_update(&hash, bytes, 1 << 20);
      if (::write(fd, bytes, 1 << 20) != 1 << 20) std::abort();
    }
    ::close(fd);
    unsigned char raw[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&hash, raw);
    km::llm::to_hex_lower(raw, digest);

    server.Get("/model.gguf", [this](const httplib::Request&, httplib::Response& res) {
      auto fd = std::make_shared<int>(::open(source.c_str(), O_RDONLY));
      res.set_content_provider(
          size, "application/octet-stream",
          [fd](size_t offset, size_t length, httplib::DataSink& sink) {
            std::vector<char> chunk(std::min<size_t>(length, 1 << 20));
            ssize_t got = ::pread(*fd, chunk.data(), chunk.size(), static_cast<off_t>(offset));
            return got > 0 && sink.write(chunk.data(), static_cast<size_t>(got));
          },
          [fd](bool) { ::close(*fd); });
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~HostedModel() {
    server.stop();
    thread.join();
    fs::remove_all(dir);
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/model.gguf", port); }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DownloadAndVerifyBesideCurlAndSha256sum(benchmark::State& state) {
  HostedModel model;
  km::app::App app(nullptr, model.dir);
  fs::path final_path = model.dir / "out" / "model.gguf";
  fs::path reference = model.dir / "out" / "reference.bin";
  std::string command = fmt::format("curl -sS -o '{}' '{}' && sha256sum '{}' > /dev/null",
                                    reference.string(), model.url(), reference.string());
  double ours = 0;
  double theirs = 0;
  long rss_before = peak_rss_kib();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl or sha256sum failed");
      return;
    }
    theirs += seconds_since(start);
    fs::remove(reference);

    start = std::chrono::steady_clock::now();
    auto done = km::llm::download_model_file(
        {model.url(), final_path, model.digest, "downloading-model", model.size, {}}, app, {});
    double elapsed = seconds_since(start);
    if (!done) {
      state.SkipWithError(km::app_error_debug(done.error()).c_str());
      return;
    }
    ours += elapsed;
    state.SetIterationTime(elapsed);
    fs::remove(final_path);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["curl_sha256sum_s"] = theirs / n;
  state.counters["ratio"] = ours / theirs;
  state.counters["peak_rss_growth_kib"] = static_cast<double>(peak_rss_kib() - rss_before);
  state.SetBytesProcessed(static_cast<int64_t>(model.size) * state.iterations());
}
BENCHMARK(BM_DownloadAndVerifyBesideCurlAndSha256sum)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
