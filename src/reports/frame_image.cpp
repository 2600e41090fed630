#include "reports/frame_image.h"

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "util/base64.h"

namespace km::reports {
namespace {

constexpr std::string_view kDecodeFailed = "画像デコード失敗: ";
constexpr std::string_view kEncodeFailed = "PNG エンコード失敗: ";

bool is_png(std::span<const uint8_t> content) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return content.size() >= sizeof kSignature &&
         std::memcmp(content.data(), kSignature, sizeof kSignature) == 0;
}

Result<RgbImage> decode_png(std::span<const uint8_t> content) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, content.data(), content.size())) {
    return fail_other(std::string(kDecodeFailed) + png.message);
  }
  png.format = PNG_FORMAT_RGB;
  RgbImage image{png.width, png.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    std::string message = png.message;
    png_image_free(&png);
    return fail_other(std::string(kDecodeFailed) + message);
  }
  return image;
}

Result<RgbImage> decode_webp(std::span<const uint8_t> content) {
  int width = 0, height = 0;
  if (!WebPGetInfo(content.data(), content.size(), &width, &height)) {
    return fail_other(std::string(kDecodeFailed) + "not a WebP or PNG image");
  }
  RgbImage image{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                 std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
  if (!WebPDecodeRGBInto(content.data(), content.size(), image.pixels.data(), image.pixels.size(),
                         width * 3)) {
    return fail_other(std::string(kDecodeFailed) + "WebP bitstream is corrupt or truncated");
  }
  return image;
}

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output coordinate, the first input coordinate and the normalised weights.
struct Contributions {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<float> weights;  // `taps` per output coordinate
  uint32_t taps = 0;
};

Contributions contributions(uint32_t in, uint32_t out) {
  const double scale = static_cast<double>(out) / static_cast<double>(in);
  // Downscaling widens the filter so that every input pixel contributes.
  const double support = scale < 1.0 ? 3.0 / scale : 3.0;
  const double stretch = scale < 1.0 ? scale : 1.0;
  Contributions c;
  c.taps = static_cast<uint32_t>(std::ceil(support * 2.0)) + 2;
  c.first.resize(out);
  c.count.resize(out);
  c.weights.assign(size_t(out) * c.taps, 0.0f);
  for (uint32_t o = 0; o < out; ++o) {
    const double center = (o + 0.5) / scale;
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support)));
    const int64_t hi = std::min<int64_t>(in, static_cast<int64_t>(std::ceil(center + support)));
    double total = 0.0;
    std::vector<double> w;
    for (int64_t i = lo; i < hi && w.size() < c.taps; ++i) {
      w.push_back(lanczos3((static_cast<double>(i) + 0.5 - center) * stretch));
      total += w.back();
    }
    c.first[o] = static_cast<uint32_t>(lo);
    c.count[o] = static_cast<uint32_t>(w.size());
    for (size_t k = 0; k < w.size(); ++k) {
      c.weights[size_t(o) * c.taps + k] = static_cast<float>(total != 0.0 ? w[k] / total : 0.0);
    }
  }
  return c;
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

std::pair<uint32_t, uint32_t> fitted_size(uint32_t width, uint32_t height, uint32_t max_side) {
  if (std::max(width, height) <= max_side) return {width, height};
  const double scale =
      std::min(static_cast<double>(max_side) / width, static_cast<double>(max_side) / height);
  auto side = [&](uint32_t v) {
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(v * scale)));
  };
  return {side(width), side(height)};
}

Result<RgbImage> decode_frame(std::span<const uint8_t> content) {
  if (is_png(content)) return decode_png(content);
  return decode_webp(content);
}

RgbImage resize_lanczos3(const RgbImage& image, uint32_t width, uint32_t height) {
  const Contributions cx = contributions(image.width, width);
  const Contributions cy = contributions(image.height, height);
  // Rows first: every input row at the output width, kept in floating point.
  std::vector<float> rows(size_t(width) * image.height * 3);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = image.pixels.data() + size_t(y) * image.width * 3;
    float* out = rows.data() + size_t(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      const float* w = cx.weights.data() + size_t(x) * cx.taps;
      const uint8_t* p = in + size_t(cx.first[x]) * 3;
      float r = 0, g = 0, b = 0;
      for (uint32_t k = 0; k < cx.count[x]; ++k) {
        r += w[k] * p[k * 3];
        g += w[k] * p[k * 3 + 1];
        b += w[k] * p[k * 3 + 2];
      }
      out[x * 3] = r;
      out[x * 3 + 1] = g;
      out[x * 3 + 2] = b;
    }
  }
  RgbImage result{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  const size_t stride = size_t(width) * 3;
  std::vector<float> line(stride);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    const float* w = cy.weights.data() + size_t(y) * cy.taps;
    for (uint32_t k = 0; k < cy.count[y]; ++k) {
      const float* in = rows.data() + size_t(cy.first[y] + k) * stride;
      const float weight = w[k];
      for (size_t i = 0; i < stride; ++i) line[i] += weight * in[i];
    }
    uint8_t* out = result.pixels.data() + size_t(y) * stride;
    for (size_t i = 0; i < stride; ++i) out[i] = to_byte(line[i]);
  }
  return result;
}

Result<std::vector<uint8_t>> encode_png(const RgbImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  // Compressed once into a buffer of the largest possible size: asking for the size first
  // would compress the image twice.
  std::vector<uint8_t> bytes(PNG_IMAGE_PNG_SIZE_MAX(png));
  png_alloc_size_t size = bytes.size();
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return fail_other(std::string(kEncodeFailed) + png.message);
  }
  bytes.resize(size);
  return bytes;
}

Result<std::string> encode_frame_image(std::span<const uint8_t> content) {
  auto image = decode_frame(content);
  if (!image) return fail(image.error());
  const auto [width, height] = fitted_size(image->width, image->height, kFrameMaxSide);
  if (width != image->width || height != image->height) {
    *image = resize_lanczos3(*image, width, height);
  }
  auto png = encode_png(*image);
  if (!png) return fail(png.error());
  return "data:image/png;base64," + util::base64_encode(*png);
}

}  // namespace km::reports
