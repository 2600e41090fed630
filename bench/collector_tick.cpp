// The cost of recording: one collector tick with fake probes (no capture), and one screenshot
// encode of a full-HD frame (lossless WebP).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>

#include "app/app_state.h"
#include "app/db.h"
#include "collectors/runner.h"
#include "collectors/screenshot.h"
#include "model/database.h"
#include "platform/fake/address_probe.h"
#include "platform/fake/input_counter.h"
#include "platform/fake/recording_events.h"
#include "platform/fake/screen_capture.h"
#include "platform/fake/window_probe.h"
#include "platform/probes.h"
#include "storage/settings_repo.h"

namespace {

km::platform::RgbaImage desktop_like_frame(uint32_t width, uint32_t height) {
  // Flat areas with some detail, closer to a desktop than noise or a single colour.
  km::platform::RgbaImage image{width, height, {}};
  image.pixels.resize(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
      bool text = (y % 18 < 12) && (x / 7 + y / 18) % 5 != 0 && x % 7 < 5 && (x * 31 + y) % 3;
      p[0] = text ? 30 : static_cast<uint8_t>(230 + (y * 20 / height));
      p[1] = text ? 30 : 232;
      p[2] = text ? 40 : static_cast<uint8_t>(240 - (x * 30 / width));
      p[3] = 255;
    }
  }
  return image;
}

void BM_ScreenshotEncode1080p(benchmark::State& state) {
  auto frame = desktop_like_frame(1920, 1080);
  auto dir = std::filesystem::temp_directory_path() / "km-bench-screenshot";
  std::filesystem::remove_all(dir);
  int n = 0;
  for (auto _ : state) {
    auto path = km::collectors::save_webp(dir / (std::to_string(n++) + ".webp"), frame);
    benchmark::DoNotOptimize(path);
  }
  std::filesystem::remove_all(dir);
}
// One tick per iteration: settings read, exclusion test, window, idle and browser probes, three
// heartbeats into a real database file, the input row and the notice. `state.range(0)` = 1 has
// the window change every tick (new events), 0 keeps it (extended events).
void BM_CollectorTick(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "km-bench-tick";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setenv("COMPUTERNAME", "BENCH", 1);
  auto conn = km::model::open_database(dir);
  if (!conn) {
    state.SkipWithError("cannot open the database");
    return;
  }
  auto db = std::make_shared<km::app::Db>(std::move(*conn));
  {
    auto guard = db->lock();
    (void)km::storage::set_setting(
        guard.conn(), "exclude_rules",
        R"([{"field":"app","match_type":"contains","value":"slack"},)"
        R"({"field":"domain","match_type":"regex","value":"(^|\.)bank\.example$"}])");
  }
  auto app =
      std::make_shared<km::app::App>(std::make_shared<km::platform::fake::RecordingEvents>(), dir);
  auto windows = std::make_shared<km::platform::fake::FakeWindowProbe>();
  auto fields = std::make_shared<km::platform::fake::FakeAddressFieldProbe>();
  windows->set_window(km::platform::ForegroundWindow{"chromium", "Issues - Chromium", 1, 1});
  fields->set_fields({{"github.com/org/repo/issues?q=is%3Aopen", false}}, "Issues - Chromium");
  km::collectors::CollectorDeps deps{
      app.get(),
      db,
      std::make_shared<km::app::AppState>(),
      std::make_shared<km::platform::Probes>(km::platform::Probes{
          windows, fields, std::make_shared<km::platform::fake::FakeInputCounterFactory>(),
          std::make_shared<km::platform::fake::FakeScreenCapture>()}),
      km::platform::Timing{},
      {}};
  km::util::ManualClock clock(int64_t{1'765'000'000} * 1000);
  bool changing = state.range(0) == 1;
  int n = 0;
  km::platform::Timing timing;
  timing.clock = &clock;
  timing.collector_sleep = [&](std::stop_token, std::chrono::milliseconds d) {
    clock.advance_ms(d.count());
    if (changing) {
      windows->set_window(km::platform::ForegroundWindow{
          "chromium", "Issue " + std::to_string(++n) + " - Chromium", 1, 1});
    }
    return state.KeepRunning();
  };
  deps.timing = timing;
  std::stop_source stop;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  km::collectors::collector_loop(deps, stop.get_token());
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Process CPU time includes the kernel's work of syncing the database file; the user-space
  // part is what the tick itself computes.
  auto micros = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
  state.counters["user_us_per_tick"] = benchmark::Counter(
      (micros(after.ru_utime) - micros(before.ru_utime)) / double(state.iterations()));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CollectorTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

BENCHMARK(BM_ScreenshotEncode1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
