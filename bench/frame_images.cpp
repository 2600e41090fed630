// The screenshot notes' image work for 50 screenshots of 1920x1080, stored as lossless WebP as
// the collector stores them: the frame selection and the scaled PNG data URL of each, beside
// decoding the same files alone. The selection runs without its capture limit so that all 50
// files are scaled (a run sends at most 10).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <webp/encode.h>

#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "reports/frame_image.h"
#include "reports/frames.h"
#include "storage/screenshot_repo.h"

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kScreenshots = 50;
constexpr int kDistinct = 5;

// A desktop-like picture: flat panels, a title bar and rows of small "glyph" runs.
std::vector<uint8_t> screen_pixels(uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
  const uint8_t background = static_cast<uint8_t>(200 + random() % 50);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &pixels[(size_t(y) * kWidth + x) * 3];
      const bool bar = y < 40;
      const bool panel = x < 300;
      const uint8_t base = bar ? 60 : panel ? 230 : background;
      p[0] = base;
      p[1] = static_cast<uint8_t>(base - (panel ? 10 : 0));
      p[2] = static_cast<uint8_t>(base + (bar ? 40 : 0));
    }
  }
  for (uint32_t line = 60; line + 14 < kHeight; line += 22) {
    uint32_t x = 320 + random() % 40;
    const uint32_t end = 320 + random() % (kWidth - 360);
    while (x + 8 < end) {
      const uint32_t glyph = 5 + random() % 4;
      for (uint32_t dy = 0; dy < 12; ++dy) {
        for (uint32_t dx = 0; dx < glyph; ++dx) {
          if ((random() & 3) == 0) continue;
          uint8_t* p = &pixels[(size_t(line + dy) * kWidth + x + dx) * 3];
          p[0] = p[1] = p[2] = 30;
        }
      }
      x += glyph + 2 + (random() % 9 == 0 ? 6 : 0);
    }
  }
  return pixels;
}

struct Screenshots {
  std::vector<std::vector<uint8_t>> files;  // one per screenshot
  std::vector<km::storage::ScreenshotRecord> rows;
};

const Screenshots& screenshots() {
  static const Screenshots shots = [] {
    std::vector<std::vector<uint8_t>> distinct;
    for (int i = 0; i < kDistinct; ++i) {
      const auto pixels = screen_pixels(static_cast<uint32_t>(i + 1));
      uint8_t* out = nullptr;
      const size_t size = WebPEncodeLosslessRGB(pixels.data(), kWidth, kHeight, kWidth * 3, &out);
      if (size == 0) std::abort();
      distinct.emplace_back(out, out + size);
      WebPFree(out);
    }
    Screenshots s;
    for (int i = 0; i < kScreenshots; ++i) {
      s.files.push_back(distinct[i % kDistinct]);
      km::storage::ScreenshotRecord row;
      row.id = i + 1;
      row.captured_at = 1'717'992'000'000 + int64_t(i) * 300'000;  // every five minutes
      row.app = fmt::format("app{}", i % 7);
      row.title = fmt::format("window {}", i);
      row.path = fmt::format("screenshots/{}.webp", i);
      s.rows.push_back(std::move(row));
    }
    return s;
  }();
  return shots;
}

void BM_DecodeAlone(benchmark::State& state) {
  const auto& shots = screenshots();
  for (auto _ : state) {
    for (const auto& file : shots.files) {
      auto image = km::reports::decode_frame(file);
      if (!image) std::abort();
      benchmark::DoNotOptimize(image->pixels.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kScreenshots);
}
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond);

void BM_SelectAndScale(benchmark::State& state) {
  const auto& shots = screenshots();
  for (auto _ : state) {
    const auto ids = km::reports::select_frames(shots.rows, 0, km::reports::kSameWindowSpanMs);
    if (ids.size() != kScreenshots) std::abort();
    for (int64_t id : ids) {
      auto url = km::reports::encode_frame_image(shots.files[size_t(id - 1)]);
      if (!url) std::abort();
      benchmark::DoNotOptimize(url->data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kScreenshots);
}
BENCHMARK(BM_SelectAndScale)->Unit(benchmark::kMillisecond);

// The three stages of one frame, to see where the time goes.
void BM_Stages(benchmark::State& state) {
  const auto image = km::reports::decode_frame(screenshots().files[0]);
  if (!image) std::abort();
  const auto [width, height] =
      km::reports::fitted_size(image->width, image->height, km::reports::kFrameMaxSide);
  const auto scaled = km::reports::resize_lanczos3(*image, width, height);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      benchmark::DoNotOptimize(km::reports::resize_lanczos3(*image, width, height).pixels.data());
    } else {
      benchmark::DoNotOptimize(km::reports::encode_png(scaled)->data());
    }
  }
}
BENCHMARK(BM_Stages)->Arg(0)->Arg(1)->ArgName("png")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
