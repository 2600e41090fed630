#include "x11/x11_fixture.h"
// clang-format off
#include <webp/decode.h>
#include <array>
#include <fstream>
#include <iterator>
#include "collectors/screenshot.h"
#include "platform/linux/x11_screen_capture.h"
#include "support/temp_dir.h"
// clang-format on

namespace km::platform::x11 {
namespace {

using km::testing::eventually;

class ScreenCaptureTest : public km::testing::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (!display_) return;
    auto opened = X11ScreenCapture::open();
    ASSERT_TRUE(opened.has_value());
    capture_ = std::move(*opened);
  }
  unsigned long rgb(uint8_t r, uint8_t g, uint8_t b) {
    XColor color{};
    color.red = static_cast<unsigned short>(r * 257);
    color.green = static_cast<unsigned short>(g * 257);
    color.blue = static_cast<unsigned short>(b * 257);
    XAllocColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &color);
    return color.pixel;
  }
  static bool all_pixels(const RgbaImage& image, uint8_t r, uint8_t g, uint8_t b) {
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
      if (image.pixels[i] != r || image.pixels[i + 1] != g || image.pixels[i + 2] != b ||
          image.pixels[i + 3] != 255) {
        return false;
      }
    }
    return !image.pixels.empty();
  }
  std::unique_ptr<X11ScreenCapture> capture_;
};

TEST_F(ScreenCaptureTest, CapturesTheFocusedWindowsPixels) {
  Window w = make_window("red", true, 40, 30, 64, 48, rgb(200, 16, 32));
  make_window("blue", true, 300, 300, 32, 32, rgb(0, 0, 255));
  set_active(w);
  auto handles = capture_->windows();
  ASSERT_TRUE(handles.has_value());
  std::optional<uint64_t> focused;
  for (uint64_t handle : *handles) {
    if (capture_->is_focused(handle).value_or(false)) focused = handle;
  }
  ASSERT_EQ(focused, w);
  RgbaImage image;
  ASSERT_TRUE(eventually([&] {
    auto captured = capture_->capture_window(w);
    if (!captured) return false;
    image = std::move(*captured);
    return all_pixels(image, 200, 16, 32);
  }));
  EXPECT_EQ(image.width, 64u);
  EXPECT_EQ(image.height, 48u);
}

// The picture is of the screen: whatever lies over the window (an always-on-top window, a
// notification) is blanked, what lies below it is not.
TEST_F(ScreenCaptureTest, WhatLiesOverTheWindowIsBlanked) {
  make_window("below", true, 20, 20, 40, 40, rgb(0, 0, 255));
  Window w = make_window("red", true, 40, 30, 64, 48, rgb(200, 16, 32));
  km::testing::ClientWindow on_top("secret notes",
                                   {"--geometry", "20x10+80+60", "--color", "00a000"});
  ASSERT_NE(on_top.window(), 0u);
  km::testing::ClientWindow popup("tooltip", {"--override", "--geometry", "10x10+36+70"});
  ASSERT_NE(popup.window(), 0u);
  set_active(w);
  auto pixel = [](const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixels.data() + (size_t{y} * image.width + x) * 4;
    return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
  };
  using Pixel = std::array<uint8_t, 4>;
  RgbaImage image;
  // The server paints the windows when it gets to it.
  ASSERT_TRUE(eventually([&] {
    auto captured = capture_->capture_window(w);
    if (!captured) return false;
    image = std::move(*captured);
    return pixel(image, 0, 0) == Pixel{200, 16, 32, 255};
  }));
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 48u);
  // The window on top covers x 80..99, y 60..69 of the screen: 40..59, 30..39 of the window, and
  // the window ends at y 77 (47 in the window).
  EXPECT_EQ(pixel(image, 40, 30), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 59, 39), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 39, 30), (Pixel{200, 16, 32, 255}));
  EXPECT_EQ(pixel(image, 40, 40), (Pixel{200, 16, 32, 255}));
  // The tooltip, at x 36..45, y 70..79 of the screen, overlaps the window's corner: x 0..5,
  // y 40..47 of the window.
  EXPECT_EQ(pixel(image, 0, 47), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 5, 40), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 6, 40), (Pixel{200, 16, 32, 255}));
  EXPECT_EQ(pixel(image, 0, 39), (Pixel{200, 16, 32, 255}));
  // The blue window lies below: the red one hides it.
  EXPECT_EQ(pixel(image, 10, 10), (Pixel{200, 16, 32, 255}));
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    ASSERT_NE(image.pixels[i + 1], 0xa0) << "a pixel of the window on top at " << i / 4;
  }
}

TEST_F(ScreenCaptureTest, CapturesEachMonitorWhole) {
  auto monitors = capture_->monitors();
  ASSERT_TRUE(monitors.has_value());
  ASSERT_FALSE(monitors->empty());
  auto image = capture_->capture_monitor(monitors->front());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, monitors->front().width);
  EXPECT_EQ(image->height, monitors->front().height);
  EXPECT_EQ(image->pixels.size(), size_t{image->width} * image->height * 4);
}

TEST_F(ScreenCaptureTest, AllMonitorsCaptureWritesImagesOfTheScreen) {
  make_window("green", true, 10, 10, 100, 50, rgb(0, 160, 0));
  km::testing::TempDir data;
  auto rows = collectors::capture_screenshots(*capture_, data.path(), "2026-03-01",
                                              1'765'000'000'000, true, std::nullopt, std::nullopt);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].path, "screenshots/2026-03-01/1765000000000_mon0.webp");
  EXPECT_EQ(rows[0].monitor, 0);

  std::ifstream in(data.path() / rows[0].path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  int width = 0;
  int height = 0;
  uint8_t* pixels =
      WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
  ASSERT_NE(pixels, nullptr);
  std::vector<uint8_t> decoded(pixels, pixels + size_t(width) * height * 4);
  WebPFree(pixels);
  auto screen = capture_->capture_monitor(capture_->monitors()->front());
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(uint32_t(width), screen->width);
  EXPECT_EQ(uint32_t(height), screen->height);
  EXPECT_TRUE(decoded == screen->pixels) << "the file must hold exactly the captured pixels";
  // The green window is in the picture.
  size_t at = (size_t(30) * screen->width + 50) * 4;
  EXPECT_EQ(decoded[at + 1], 160);
}

TEST_F(ScreenCaptureTest, AnUnmappedWindowIsAnError) {
  Window w = make_window("hidden");
  XUnmapWindow(display_, w);
  XSync(display_, False);
  EXPECT_FALSE(capture_->capture_window(w).has_value());
  EXPECT_FALSE(capture_->capture_window(0x7fffff).has_value());
}

}  // namespace
}  // namespace km::platform::x11
