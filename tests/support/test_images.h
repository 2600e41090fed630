// Screenshot files as the program writes them, for tests that show or serve them.
#pragma once

#include <cstdint>
#include <filesystem>

namespace km::testing {

// A grey lossless WebP of the size at the path (folders made); fails the test when not written.
void write_webp(const std::filesystem::path& path, uint32_t width = 1, uint32_t height = 1);

}  // namespace km::testing
