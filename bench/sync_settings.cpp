// get_sync_settings and set_sync_settings over a shared folder of 30 peer folders, each holding
// one valid day document of almost 64 MB (the largest the pass reads), called through the
// program's own dispatcher and command table. The calling thread plays the window's main loop:
// after the call it goes on answering a small page call (get_analytics_scope) every millisecond
// until the answer arrives.
//
// Counters: call_ms, from the dispatch to the answer (timed where the answer is given);
// longest_pause_ms, the longest time the main thread could not start its next page call (about
// 1 ms when it never waits). Each call also checks that all 30 peers are listed with their
// labels.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.h"
#include "app/db.h"
#include "ipc/command_table.h"
#include "ipc/dispatcher.h"
#include "model/database.h"
#include "runtime/task_group.h"
#include "storage/settings_repo.h"
#include "sync/day_doc.h"
#include "sync/folder.h"
#include "util/time.h"

namespace {

using namespace km;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPeers = 30;
constexpr const char* kPage = "kestrowmark://app/index.html";

// A valid day document of device PC-00 just below the pass's size limit.
std::string big_doc() {
  const std::string date = "2025-03-09";
  auto bounds = *util::logical_day_bounds(date, "04:00");
  sync::SyncDoc doc{"kestrowmark-sync/1",   "PC-00",      date,
                    "2025-03-09T12:00:00Z", "Desk PC-00", bounds.first,
                    bounds.second,          {},           {}};
  const std::string id = "kestrowmark-window_PC-00";
  auto event = [&](int i) {
    return sync::SyncEvent{util::rfc3339_from_secs(bounds.first + i % 86400),
                           1.0,
                           {{"app", "editor"}, {"title", fmt::format("file {:08}.txt", i)}}};
  };
  auto& bucket = doc.buckets[id] = sync::SyncBucket{id, "currentwindow", "1700000000", {}};
  auto size_with = [&](size_t events) {
    bucket.events.clear();
    for (size_t i = 0; i < events; ++i) bucket.events.push_back(event(static_cast<int>(i)));
    return sync::serialize_sync_doc(doc)->size();
  };
  const size_t small = size_with(1);
  const double per_event = static_cast<double>(size_with(1001) - small) / 1000;
  size_t events = 1 + static_cast<size_t>((sync::kMaxSyncFileBytes - small - 1024) / per_event);
  while (size_with(events) > sync::kMaxSyncFileBytes) events -= 1000;
  return *sync::serialize_sync_doc(doc);
}

struct Fixture {
  fs::path root;
  std::shared_ptr<app::App> app;
  std::shared_ptr<runtime::TaskGroup> tasks = std::make_shared<runtime::TaskGroup>();
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  size_t doc_bytes = 0;

  Fixture() {
    setenv("TZ", "UTC", 1);
    setenv("COMPUTERNAME", "PC-SELF", 1);
    tzset();
    char pattern[] = "/tmp/km-bench-sync-settings-XXXXXX";
    root = mkdtemp(pattern);
    const fs::path shared = root / "shared";
    const std::string text = big_doc();
    doc_bytes = text.size();
    for (int p = 0; p < kPeers; ++p) {
      const std::string device = fmt::format("PC-{:02}", p);
      std::string peer = text;
      for (size_t at = peer.find("PC-00"); at != std::string::npos; at = peer.find("PC-00", at + 5))
        peer.replace(at, 5, device);
      fs::create_directories(shared / device);
      std::ofstream(shared / device / "2025-03-09.json", std::ios::binary) << peer;
    }
    auto conn = *model::open_database(root / "data");
    (void)storage::set_setting(conn, "sync_folder", shared.string());
    app = std::make_shared<app::App>(nullptr, root / "data");
    app->manage(std::make_shared<app::Db>(std::move(conn)));
    dispatcher = std::make_unique<ipc::Dispatcher>(
        app, ipc::build_command_table(),
        [tasks = tasks](std::string name, std::function<void()> task) {
          (void)tasks->spawn(std::move(name),
                             [task = std::move(task)](std::stop_token) { task(); });
        });
  }
  ~Fixture() {
    tasks->stop();
    tasks->join_for(std::chrono::seconds(60));
    dispatcher.reset();
    app.reset();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Whether the answer lists every peer with its label.
bool lists_every_peer(const ipc::Answer& answer) {
  if (!answer.ok()) return false;
  const auto view = nlohmann::json::parse(answer.body);
  const auto& devices = view["importedDevices"];
  if (devices.size() != kPeers) return false;
  for (int p = 0; p < kPeers; ++p) {
    if (devices[p]["label"] != fmt::format("Desk PC-{:02}", p)) return false;
  }
  return true;
}

void call_as_main_loop(benchmark::State& state, const char* command, const char* args) {
  auto& f = fixture();
  double call_ms = 0;
  double longest_pause_ms = 0;
  for (auto _ : state) {
    std::atomic<bool> answered = false;
    ipc::Answer answer;
    Clock::time_point answered_at;
    auto last = Clock::now();
    const auto start = last;
    f.dispatcher->dispatch({command, ipc::JsonText{args}, {"main", kPage}, [&](ipc::Answer a) {
                              answered_at = Clock::now();
                              answer = std::move(a);
                              answered = true;
                            }});
    double pause_ms = 0;
    while (true) {
      const auto now = Clock::now();
      pause_ms = std::max(pause_ms, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      if (answered) break;
      f.dispatcher->dispatch(
          {"get_analytics_scope", ipc::JsonText{"{}"}, {"main", kPage}, [](ipc::Answer) {}});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    call_ms = std::chrono::duration<double, std::milli>(answered_at - start).count();
    longest_pause_ms = std::max(longest_pause_ms, pause_ms);
    if (!lists_every_peer(answer)) {
      state.SkipWithError("the answer does not list every peer with its label");
      break;
    }
  }
  state.counters["call_ms"] = call_ms;
  state.counters["longest_pause_ms"] = longest_pause_ms;
  state.counters["doc_mb"] = static_cast<double>(f.doc_bytes) / (1 << 20);
}

void BM_GetSyncSettings(benchmark::State& state) {
  call_as_main_loop(state, "get_sync_settings", "{}");
}
BENCHMARK(BM_GetSyncSettings)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SetSyncSettings(benchmark::State& state) {
  call_as_main_loop(state, "set_sync_settings", R"({"patch":{"interval":600}})");
}
BENCHMARK(BM_SetSyncSettings)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
