#include "reports/frame_image.h"

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The filter runs in fixed point: weights with 14 fraction bits, and the vertical pass's result
// kept with 6 fraction bits in 16 bits (Lanczos-3 overshoots a 0..255 input by at most about a
// fifth, well inside the range).
constexpr int kWeightBits = 14;
constexpr int kMidBits = 6;
constexpr int kFirstShift = kWeightBits - kMidBits;
constexpr int kSecondShift = kWeightBits + kMidBits;

// For each output coordinate, the first input coordinate and the weights of the inputs from
// there, an even count of them (a trailing zero weight pads an odd count). The weights of one
// coordinate sum to exactly 1 << kWeightBits, so flat areas stay exact.
struct Contributions {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<int16_t> weights;  // `taps` per output coordinate
  uint32_t taps = 0;
};

Contributions contributions(uint32_t in, uint32_t out) {
  const double scale = static_cast<double>(out) / static_cast<double>(in);
  // Downscaling widens the filter so that every input pixel contributes.
  const double support = scale < 1.0 ? 3.0 / scale : 3.0;
  const double stretch = scale < 1.0 ? scale : 1.0;
  Contributions c;
  c.taps = static_cast<uint32_t>(std::ceil(support * 2.0)) + 2;
  c.taps += c.taps % 2;
  c.first.resize(out);
  c.count.resize(out);
  c.weights.assign(size_t(out) * c.taps, 0);
  std::vector<double> w;
  for (uint32_t o = 0; o < out; ++o) {
    const double center = (o + 0.5) / scale;
    const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(center - support)));
    const int64_t hi = std::min<int64_t>(in, static_cast<int64_t>(std::ceil(center + support)));
    double total = 0.0;
    w.clear();
    for (int64_t i = lo; i < hi && w.size() < c.taps; ++i) {
      w.push_back(lanczos3((static_cast<double>(i) + 0.5 - center) * stretch));
      total += w.back();
    }
    c.first[o] = static_cast<uint32_t>(lo);
    c.count[o] = static_cast<uint32_t>(w.size() + w.size() % 2);
    int16_t* fixed = c.weights.data() + size_t(o) * c.taps;
    int32_t sum = 0;
    size_t largest = 0;
    for (size_t k = 0; k < w.size(); ++k) {
      const double normalised = total != 0.0 ? w[k] / total : 0.0;
      fixed[k] = static_cast<int16_t>(std::lround(normalised * (1 << kWeightBits)));
      sum += fixed[k];
      if (fixed[k] > fixed[largest]) largest = k;
    }
    fixed[largest] = static_cast<int16_t>(fixed[largest] + (1 << kWeightBits) - sum);
  }
  return c;
}

// Two taps' weights side by side, as the 16-bit multiply-add takes them: the first in the low half.
int32_t weight_pair(int16_t first, int16_t second) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(first)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16));
}

// A weight pair in each of the four 32-bit lanes.
struct PairVector {
#if defined(__SSE2__)
  __m128i v;
#else
  int32_t v;
#endif
};

std::vector<PairVector> pair_vectors(const std::vector<int32_t>& pairs) {
  std::vector<PairVector> vectors(pairs.size());
  for (size_t j = 0; j < pairs.size(); ++j) {
#if defined(__SSE2__)
    vectors[j].v = _mm_set1_epi32(pairs[j]);
#else
    vectors[j].v = pairs[j];
#endif
  }
  return vectors;
}

// Every coordinate's weights as pairs, taps / 2 of them per coordinate.
std::vector<int32_t> weight_pairs(const Contributions& c) {
  std::vector<int32_t> pairs(c.weights.size() / 2);
  for (size_t j = 0; j < pairs.size(); ++j) {
    pairs[j] = weight_pair(c.weights[2 * j], c.weights[2 * j + 1]);
  }
  return pairs;
}

// One output row of the vertical pass: every input channel value of the row's taps, weighted,
// with kMidBits fraction bits.
void vertical_pass(const RgbImage& image, const Contributions& cy,
                   [[maybe_unused]] const int32_t* pairs, uint32_t y, int16_t* mid) {
  const size_t stride = size_t(image.width) * 3;
  const uint8_t* rows = image.pixels.data() + size_t(cy.first[y]) * stride;
  const int16_t* w = cy.weights.data() + size_t(y) * cy.taps;
  // The last tap is a padding zero when it would be past the image.
  const uint32_t count = std::min(cy.count[y], image.height - cy.first[y]);
  size_t i = 0;
#if defined(__SSE2__)
  // Two rows at a time: their bytes interleaved, widened to 16 bits and multiplied by the two
  // weights with one multiply-add; an odd last row pairs with zeros.
  const int32_t* pair = pairs + size_t(y) * (cy.taps / 2);
  const uint32_t pair_count = (count + 1) / 2;
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi32(1 << (kFirstShift - 1));
  for (; i + 16 <= stride; i += 16) {
    __m128i acc0 = bias, acc1 = bias, acc2 = bias, acc3 = bias;
    for (uint32_t k = 0; k < pair_count; ++k) {
      const __m128i weights = _mm_set1_epi32(pair[k]);
      const uint8_t* row = rows + 2 * k * stride + i;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      const __m128i b = 2 * k + 1 < count
                            ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + stride))
                            : zero;
      const __m128i lo = _mm_unpacklo_epi8(a, b);
      const __m128i hi = _mm_unpackhi_epi8(a, b);
      acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), weights));
      acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), weights));
      acc2 = _mm_add_epi32(acc2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), weights));
      acc3 = _mm_add_epi32(acc3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), weights));
    }
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(mid + i),
        _mm_packs_epi32(_mm_srai_epi32(acc0, kFirstShift), _mm_srai_epi32(acc1, kFirstShift)));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(mid + i + 8),
        _mm_packs_epi32(_mm_srai_epi32(acc2, kFirstShift), _mm_srai_epi32(acc3, kFirstShift)));
  }
#endif
  for (; i < stride; ++i) {
    int32_t acc = 1 << (kFirstShift - 1);
    for (uint32_t k = 0; k < count; ++k) acc += int32_t(w[k]) * rows[k * stride + i];
    mid[i] = static_cast<int16_t>(std::clamp(acc >> kFirstShift, -32768, 32767));
  }
}

// One output row of the horizontal pass over a vertical pass's row (which has one zero pixel
// and one zero value after its end, for the padding tap and the four-value reads).
void horizontal_pass(const int16_t* mid, const Contributions& cx,
                     [[maybe_unused]] const PairVector* pairs, uint32_t width, uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x) {
    const int16_t* p = mid + size_t(cx.first[x]) * 3;
    const uint32_t count = cx.count[x];
#if defined(__SSE2__)
    const PairVector* pair = pairs + size_t(x) * (cx.taps / 2);
    // A pixel's three values and the next one's first, two pixels interleaved: one
    // multiply-add weighs both taps of each channel.
    __m128i acc = _mm_set1_epi32(1 << (kSecondShift - 1));
    for (uint32_t k = 0; k < count; k += 2) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 3));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (k + 1) * 3));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair[k / 2].v));
    }
    acc = _mm_srai_epi32(acc, kSecondShift);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(acc, acc), acc);
    const auto rgbx = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    out[x * 3] = static_cast<uint8_t>(rgbx);
    out[x * 3 + 1] = static_cast<uint8_t>(rgbx >> 8);
    out[x * 3 + 2] = static_cast<uint8_t>(rgbx >> 16);
#else
    const int16_t* w = cx.weights.data() + size_t(x) * cx.taps;
    for (int ch = 0; ch < 3; ++ch) {
      int32_t acc = 1 << (kSecondShift - 1);
      for (uint32_t k = 0; k < count; ++k) acc += int32_t(w[k]) * p[k * 3 + ch];
      out[x * 3 + ch] = static_cast<uint8_t>(std::clamp(acc >> kSecondShift, 0, 255));
    }
#endif
  }
}

// The PNG stream being written, and the library's error text when it stops.
struct PngWriter {
  std::vector<uint8_t> bytes;
  std::string error = "out of memory";
};

void png_error_to_text(png_structp png, png_const_charp message) {
  static_cast<PngWriter*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}
void png_ignore_warning(png_structp, png_const_charp) {}

void png_append(png_structp png, png_bytep data, size_t size) {
  auto& bytes = static_cast<PngWriter*>(png_get_io_ptr(png))->bytes;
  bytes.insert(bytes.end(), data, data + size);
}
void png_no_flush(png_structp) {}

// The image as one 8-bit RGB PNG. The picture is sent once and read once, by the model server
// on this machine: the fastest compression level with the Sub filter on every row gives a file
// no larger than the default settings (level 6, each row's filter chosen by trying all five) for
// screen content, in a fraction of the time. Holds nothing that needs destroying across the
// library's error jump.
bool write_png(png_structp png, png_infop info, const RgbImage& image, PngWriter& writer) {
  if (setjmp(png_jmpbuf(png))) return false;
  writer.bytes.reserve(image.pixels.size() / 2);
  png_set_write_fn(png, &writer, png_append, png_no_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  const size_t stride = size_t(image.width) * 3;
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + y * stride);
  }
  png_write_end(png, nullptr);
  return true;
}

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
  // The vertical pass first, one output row at a time: it runs over whole input rows, the
  // longer stretch of work that vectorises well, and its row is consumed at once by the
  // horizontal pass.
  std::vector<int16_t> mid(size_t(image.width) * 3 + 4, 0);
  RgbImage result{width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
  const std::vector<PairVector> x_pairs = pair_vectors(weight_pairs(cx));
  const std::vector<int32_t> y_pairs = weight_pairs(cy);
  for (uint32_t y = 0; y < height; ++y) {
    vertical_pass(image, cy, y_pairs.data(), y, mid.data());
    horizontal_pass(mid.data(), cx, x_pairs.data(), width,
                    result.pixels.data() + size_t(y) * width * 3);
  }
  return result;
}

Result<std::vector<uint8_t>> encode_png(const RgbImage& image) {
  PngWriter writer;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, png_error_to_text,
                                            png_ignore_warning);
  if (png == nullptr) return fail_other(std::string(kEncodeFailed) + "out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || !write_png(png, info, image, writer)) {
    png_destroy_write_struct(&png, &info);
    return fail_other(std::string(kEncodeFailed) + writer.error);
  }
  png_destroy_write_struct(&png, &info);
  return std::move(writer.bytes);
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
