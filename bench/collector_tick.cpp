// The cost of recording: one screenshot encode of a full-HD frame (lossless WebP).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "collectors/screenshot.h"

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
BENCHMARK(BM_ScreenshotEncode1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
