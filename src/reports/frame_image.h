// The image of one screenshot as the model receives it: decoded (WebP, as the collector stores
// it, or PNG), scaled down with a Lanczos-3 filter to at most 896 pixels on the longer side, and
// encoded as PNG inside a data URL.
//
// Pure functions of their input; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "util/app_error.h"

namespace km::reports {

inline constexpr uint32_t kFrameMaxSide = 896;

// Tightly packed 8-bit RGB.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The largest size within max × max with the aspect kept; the size itself when it fits.
std::pair<uint32_t, uint32_t> fitted_size(uint32_t width, uint32_t height, uint32_t max_side);

// Fails with Other "画像デコード失敗: " and the decoder's text.
Result<RgbImage> decode_frame(std::span<const uint8_t> content);

// Lanczos-3 resampling to the given size (both at least 1), in fixed point: each value within
// one step of the exactly computed filter, flat areas unchanged.
RgbImage resize_lanczos3(const RgbImage& image, uint32_t width, uint32_t height);

// 8-bit RGB PNG, compressed for speed. Fails with Other "PNG エンコード失敗: " and the encoder's
// text.
Result<std::vector<uint8_t>> encode_png(const RgbImage& image);

// "data:image/png;base64,..." of the file content, scaled to fit kFrameMaxSide.
Result<std::string> encode_frame_image(std::span<const uint8_t> content);

}  // namespace km::reports
