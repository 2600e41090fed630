// Which screenshots are described, the text sent with them, and the image the model receives.
#include "reports/frames.h"

#include <gtest/gtest.h>
#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "reports/frame_image.h"

namespace km::reports {
namespace {

using storage::ScreenshotRecord;

ScreenshotRecord shot(int64_t id, int64_t at_ms, std::optional<std::string> app,
                      std::optional<std::string> title = std::nullopt,
                      std::optional<std::string> analysis = std::nullopt) {
  ScreenshotRecord row;
  row.id = id;
  row.captured_at = at_ms;
  row.app = std::move(app);
  row.title = std::move(title);
  row.analysis = std::move(analysis);
  return row;
}

TEST(SelectFrames, CapturesWindowsAndDescriptions) {
  struct Case {
    const char* name;
    std::vector<ScreenshotRecord> rows;
    std::vector<int64_t> ids;
  };
  const Case cases[] = {
      {"same window kept once a minute, from the last kept capture",
       [] {
         std::vector<ScreenshotRecord> rows;
         for (int64_t s = 0; s <= 300; s += 10) rows.push_back(shot(s, s * 1000, "a", "t"));
         return rows;
       }(),
       {0, 60, 120, 180, 240, 300}},
      {"A, B, A within a minute are all kept",
       {shot(1, 0, "a"), shot(2, 1000, "b"), shot(3, 2000, "a")},
       {1, 2, 3}},
      {"absent app and title equal empty texts",
       {shot(1, 0, std::nullopt), shot(2, 59999, "", ""), shot(3, 60000, std::nullopt)},
       {1, 3}},
      {"described rows never sent, other monitors of the capture are",
       {shot(1, 0, "a", "t", "done"), shot(2, 0, "b"), shot(3, 5000, "b")},
       {2}},
      {"the first row of a capture decides; every monitor becomes a frame",
       {shot(10, 0, "a"), shot(11, 0, "z"), shot(12, 30000, "a"), shot(13, 30000, "y")},
       {10, 11}},
      {"ids ascending whatever the capture order",
       {shot(9, 0, "a"), shot(4, 1000, "b"), shot(7, 2000, "c")},
       {4, 7, 9}},
      {"an empty description counts as one", {shot(1, 0, "a", "t", "")}, {}},
      {"nothing to send", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select_frames(c.rows, kFrameCaptureLimit, kSameWindowSpanMs), c.ids) << c.name;
  }
}

TEST(SelectFrames, SpreadOverTheDay) {
  auto captures = [](int64_t n) {
    std::vector<ScreenshotRecord> rows;
    for (int64_t i = 0; i < n; ++i) rows.push_back(shot(i, i * 1000, std::to_string(i)));
    return select_frames(rows, kFrameCaptureLimit, kSameWindowSpanMs);
  };
  EXPECT_EQ(captures(10), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(captures(11), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(captures(25), (std::vector<int64_t>{0, 2, 5, 7, 10, 12, 15, 17, 20, 22}));
  EXPECT_EQ(captures(100), (std::vector<int64_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

TEST(VisionPrompt, ContextLineOnlyWithAnApp) {
  const std::string en =
      "Summarize objectively in 1-2 sentences what work was happening on this screen. Do not "
      "over-speculate; describe only what is readable from the screen. Do not write personal "
      "information.";
  EXPECT_EQ(vision_prompt_text("Code.exe", "main.cpp", util::Lang::En),
            "Foreground app: Code.exe / Title: main.cpp\n" + en);
  EXPECT_EQ(vision_prompt_text("Code.exe", std::nullopt, util::Lang::En),
            "Foreground app: Code.exe\n" + en);
  EXPECT_EQ(vision_prompt_text(std::nullopt, "main.cpp", util::Lang::En), en);
  EXPECT_TRUE(vision_prompt_text("a", "b", util::Lang::Fr)
                  .starts_with("Application au premier plan : a / Titre : b\nRésumez"));
  EXPECT_TRUE(
      vision_prompt_text("a", "b", util::Lang::Ja).starts_with("前面アプリ: a / タイトル: b\n"));
}

TEST(FrameImage, FittedSizes) {
  const std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> cases[] = {
      {1920, 1080, 896, 504}, {3840, 2160, 896, 504}, {1000, 3000, 299, 896}, {897, 400, 896, 400},
      {896, 896, 896, 896},   {5000, 1, 896, 1},      {640, 480, 640, 480}};
  for (auto [w, h, fw, fh] : cases) {
    EXPECT_EQ(fitted_size(w, h, kFrameMaxSide), std::pair(fw, fh)) << w << "x" << h;
  }
}

RgbImage gradient(uint32_t width, uint32_t height) {
  RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + (size_t(y) * width + x) * 3;
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = 128;
    }
  }
  return image;
}

std::vector<uint8_t> webp_of(const RgbImage& image) {
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGB(image.pixels.data(), static_cast<int>(image.width),
                                            static_cast<int>(image.height),
                                            static_cast<int>(image.width * 3), &out);
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// The size of the PNG inside a data URL.
std::pair<uint32_t, uint32_t> png_size_of(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : url.substr(prefix.size())) {
    if (c == '=') break;
    buffer = (buffer << 6) | static_cast<uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(buffer >> bits));
    }
  }
  auto image = decode_frame(bytes);
  EXPECT_TRUE(image.has_value());
  return image ? std::pair(image->width, image->height) : std::pair(0u, 0u);
}

TEST(FrameImage, ScreenshotBecomesAScaledPngDataUrl) {
  const auto url = encode_frame_image(webp_of(gradient(1920, 1080)));
  ASSERT_TRUE(url) << app_error_debug(url.error());
  EXPECT_EQ(png_size_of(*url), std::pair(896u, 504u));

  const auto small = encode_frame_image(webp_of(gradient(320, 200)));
  ASSERT_TRUE(small);
  EXPECT_EQ(png_size_of(*small), std::pair(320u, 200u));

  // PNG content is read too.
  auto png = encode_png(gradient(1000, 3000));
  ASSERT_TRUE(png);
  EXPECT_EQ(png_size_of(*encode_frame_image(*png)), std::pair(299u, 896u));
}

TEST(FrameImage, UndecodableContentIsRefused) {
  const std::vector<uint8_t> garbage = {'R', 'I', 'F', 'F', 1, 2, 3};
  auto webp = webp_of(gradient(64, 64));
  webp.resize(webp.size() / 2);
  for (const auto& content : {std::vector<uint8_t>{}, garbage, webp}) {
    auto url = encode_frame_image(content);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().kind, ErrorKind::Other);
    EXPECT_TRUE(url.error().detail.starts_with("画像デコード失敗: ")) << url.error().detail;
  }
}

TEST(FrameImage, LanczosKeepsFlatAreasAndGradients) {
  RgbImage flat{100, 50, std::vector<uint8_t>(100 * 50 * 3, 200)};
  const RgbImage scaled = resize_lanczos3(flat, 37, 19);
  EXPECT_EQ(scaled.pixels, std::vector<uint8_t>(37 * 19 * 3, 200));

  const RgbImage ramp = resize_lanczos3(gradient(1920, 1080), 896, 504);
  // Red runs left to right, green top to bottom, within a step of the source.
  for (uint32_t x : {0u, 448u, 895u}) {
    const int expected = static_cast<int>((x + 0.5) * 1920 / 896 * 255 / 1920);
    EXPECT_NEAR(ramp.pixels[(252 * 896 + x) * 3], expected, 2) << x;
  }
  EXPECT_NEAR(ramp.pixels[(252 * 896 + 448) * 3 + 2], 128, 1);
}

// The Lanczos-3 value of one output pixel straight from the definition, in double precision:
// the filter widened by the scale when shrinking, its weights normalised over the inputs that
// exist (so the edges keep their level), rounded and clamped to a byte.
double lanczos3_at(double x) {
  x = std::abs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}
std::vector<double> axis_weights(uint32_t in, uint32_t out, uint32_t o) {
  const double scale = double(out) / in;
  const double stretch = std::min(scale, 1.0);
  const double center = (o + 0.5) / scale;
  std::vector<double> w(in);
  double total = 0;
  for (uint32_t i = 0; i < in; ++i) total += w[i] = lanczos3_at((i + 0.5 - center) * stretch);
  for (double& v : w) v /= total;
  return w;
}
int reference_pixel(const RgbImage& image, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                    int channel) {
  const auto wx = axis_weights(image.width, width, x);
  const auto wy = axis_weights(image.height, height, y);
  double sum = 0;
  for (uint32_t j = 0; j < image.height; ++j) {
    if (wy[j] == 0) continue;
    for (uint32_t i = 0; i < image.width; ++i) {
      sum += wy[j] * wx[i] * image.pixels[(size_t(j) * image.width + i) * 3 + channel];
    }
  }
  return static_cast<int>(std::clamp(std::lround(sum), 0L, 255L));
}

// 0, step, 2 × step, … and the last coordinate.
std::vector<uint32_t> sample_coordinates(uint32_t size, uint32_t step) {
  std::vector<uint32_t> coordinates;
  for (uint32_t v = 0; v < size; v += step) coordinates.push_back(v);
  if (coordinates.back() != size - 1) coordinates.push_back(size - 1);
  return coordinates;
}

TEST(FrameImage, LanczosMatchesTheFilterItsDefinitionGives) {
  // Black and white noise: the largest overshoot the filter can make, clamped to a byte.
  std::mt19937 random(7);
  auto noise = [&](uint32_t width, uint32_t height) {
    RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    for (auto& v : image.pixels) v = (random() & 1) ? 255 : 0;
    return image;
  };
  const struct {
    uint32_t in_w, in_h, out_w, out_h;
  } cases[] = {{211, 97, 89, 41}, {1920, 1080, 896, 504}, {45, 30, 100, 71},
               {64, 64, 1, 1},    {5, 300, 3, 7},         {1000, 3, 299, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.in_w << "x" << c.in_h << " to " << c.out_w << "x" << c.out_h);
    const RgbImage image = noise(c.in_w, c.in_h);
    const RgbImage scaled = resize_lanczos3(image, c.out_w, c.out_h);
    ASSERT_EQ(scaled.pixels.size(), size_t(c.out_w) * c.out_h * 3);
    // Every pixel of the small cases, a spread of pixels (edges included) of the large one.
    const uint32_t step = c.out_w * c.out_h > 20'000 ? 37 : 1;
    int worst = 0;
    for (uint32_t y : sample_coordinates(c.out_h, step)) {
      for (uint32_t x : sample_coordinates(c.out_w, step)) {
        for (int ch = 0; ch < 3; ++ch) {
          const int got = scaled.pixels[(size_t(y) * c.out_w + x) * 3 + ch];
          const int expected = reference_pixel(image, c.out_w, c.out_h, x, y, ch);
          worst = std::max(worst, std::abs(got - expected));
        }
      }
    }
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
}  // namespace km::reports
