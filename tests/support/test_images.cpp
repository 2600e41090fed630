#include "support/test_images.h"

#include <gtest/gtest.h>

#include "collectors/screenshot.h"

namespace km::testing {

void write_webp(const std::filesystem::path& path, uint32_t width, uint32_t height) {
  std::filesystem::create_directories(path.parent_path());
  platform::RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 0x80)};
  ASSERT_EQ(collectors::save_webp(path, image), path);
}

}  // namespace km::testing
