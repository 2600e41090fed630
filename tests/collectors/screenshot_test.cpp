#include "collectors/screenshot.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <fstream>
#include <iterator>

#include "platform/fake/screen_capture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace km::collectors {
namespace {

using platform::RgbaImage;
using platform::fake::FakeScreenCapture;
using platform::fake::solid_image;

constexpr int64_t kAt = 1'765'000'000'000;

// A small image whose every pixel differs, so that a lossy or shifted encoding shows.
RgbaImage gradient(uint32_t width, uint32_t height) {
  RgbaImage image{width, height, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      image.pixels.insert(image.pixels.end(),
                          {static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 13),
                           static_cast<uint8_t>(x ^ y), 255});
    }
  }
  return image;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

RgbaImage decode(const std::filesystem::path& path) {
  std::string bytes = read_file(path);
  int width = 0;
  int height = 0;
  uint8_t* pixels =
      WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
  RgbaImage image{static_cast<uint32_t>(width), static_cast<uint32_t>(height), {}};
  if (pixels) {
    image.pixels.assign(pixels, pixels + size_t(width) * height * 4);
    WebPFree(pixels);
  }
  return image;
}

class ScreenshotTest : public km::testing::DataDirTest {
 protected:
  std::vector<CapturedScreenshot> capture(bool all_monitors) {
    return capture_screenshots(screen_, data_dir(), "2026-03-01", kAt, all_monitors,
                               std::string("code"), std::string("main.cpp - editor"));
  }
  FakeScreenCapture screen_;
  km::testing::LogCapture log_;
};

TEST_F(ScreenshotTest, EveryMonitorThatCapturesGetsItsFileAndRow) {
  screen_.set_monitors(std::vector<FakeScreenCapture::Monitor>{{{0, 0, 8, 6}, gradient(8, 6)},
                                                               {{8, 0, 8, 6}, fail_other("gone")},
                                                               {{16, 0, 5, 4}, gradient(5, 4)}});
  auto rows = capture(true);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (CapturedScreenshot{0, "screenshots/2026-03-01/1765000000000_mon0.webp",
                                         "all_monitors", "code", "main.cpp - editor", kAt}));
  EXPECT_EQ(rows[1].monitor, 2);
  EXPECT_EQ(rows[1].path, "screenshots/2026-03-01/1765000000000_mon2.webp");
  EXPECT_TRUE(log_.contains("monitor[1] capture failed: gone"));
  EXPECT_FALSE(
      std::filesystem::exists(data_dir() / "screenshots/2026-03-01/1765000000000_mon1.webp"));
  auto decoded = decode(data_dir() / rows[1].path);
  EXPECT_EQ(decoded.width, 5u);
  EXPECT_EQ(decoded.pixels, gradient(5, 4).pixels) << "the encoding must be lossless";
}

TEST_F(ScreenshotTest, NoMonitorsOrNoListGivesNoRows) {
  EXPECT_TRUE(capture(true).empty());
  EXPECT_TRUE(log_.records().empty());
  screen_.set_monitors(fail_other("no randr"));
  EXPECT_TRUE(capture(true).empty());
  EXPECT_TRUE(log_.contains("monitor enumerate failed: no randr"));
}

TEST_F(ScreenshotTest, ActiveWindowIsTheFirstThatReportsFocus) {
  screen_.set_windows(
      std::vector<FakeScreenCapture::Window>{{1, false, solid_image(2, 2, 10)},
                                             {2, fail_other("BadWindow"), solid_image(2, 2, 20)},
                                             {3, true, gradient(3, 2)},
                                             {4, true, solid_image(2, 2, 40)}});
  auto rows = capture(false);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (CapturedScreenshot{std::nullopt, "screenshots/2026-03-01/1765000000000.webp",
                                         "active_window", "code", "main.cpp - editor", kAt}));
  EXPECT_EQ(decode(data_dir() / rows[0].path).pixels, gradient(3, 2).pixels);
}

TEST_F(ScreenshotTest, ActiveWindowFailuresGiveNoRowsQuietly) {
  screen_.set_windows(std::vector<FakeScreenCapture::Window>{{1, false}});
  EXPECT_TRUE(capture(false).empty());
  screen_.set_windows(std::vector<FakeScreenCapture::Window>{{1, true, fail_other("unmapped")}});
  EXPECT_TRUE(capture(false).empty());
  screen_.set_windows(fail_other("no list"));
  EXPECT_TRUE(capture(false).empty());
  EXPECT_TRUE(log_.records().empty());
}

// The focus moves from window 7 to window 8 while an image is being taken, as when the user
// switches to a private window between the collector's check and the capture.
class FocusMovesDuringCapture final : public platform::ScreenCapture {
 public:
  explicit FocusMovesDuringCapture(FakeScreenCapture& inner) : inner_(inner) {}
  Result<std::vector<platform::MonitorArea>> monitors() override { return inner_.monitors(); }
  Result<RgbaImage> capture_monitor(const platform::MonitorArea& monitor) override {
    return moved(inner_.capture_monitor(monitor));
  }
  Result<std::vector<uint64_t>> windows() override { return inner_.windows(); }
  Result<bool> is_focused(uint64_t window) override { return inner_.is_focused(window); }
  Result<RgbaImage> capture_window(uint64_t window) override {
    return moved(inner_.capture_window(window));
  }

 private:
  Result<RgbaImage> moved(Result<RgbaImage> image) {
    inner_.set_windows(std::vector<FakeScreenCapture::Window>{{7, false}, {8, true}});
    return image;
  }
  FakeScreenCapture& inner_;
};

TEST_F(ScreenshotTest, OnlyTheCheckedWindowIsCaptured) {
  screen_.set_monitors(std::vector<FakeScreenCapture::Monitor>{{{0, 0, 4, 4}, gradient(4, 4)},
                                                               {{4, 0, 4, 4}, gradient(4, 4)}});
  // Whether the window changed (its title, say) since the caller checked it; as the
  // collector's, the test asks whether it is still in front too.
  bool changed = false;
  auto take = [&](platform::ScreenCapture& capture, bool all_monitors) {
    return capture_screenshots(capture, data_dir(), "2026-03-01", kAt, all_monitors, "code",
                               "main.cpp - editor", 7,
                               [&] { return !changed && capture.is_focused(7).value_or(false); });
  };
  for (bool all_monitors : {false, true}) {
    SCOPED_TRACE(all_monitors ? "all monitors" : "active window");
    // Window 8 is in front, not the checked 7: nothing is taken.
    screen_.set_windows(std::vector<FakeScreenCapture::Window>{{7, false}, {8, true}});
    int before = screen_.captures();
    EXPECT_TRUE(take(screen_, all_monitors).empty());
    EXPECT_EQ(screen_.captures(), before);
    // The focus moves during the capture: what was taken is not kept.
    screen_.set_windows(std::vector<FakeScreenCapture::Window>{{7, true}, {8, false}});
    FocusMovesDuringCapture moving(screen_);
    EXPECT_TRUE(take(moving, all_monitors).empty());
    EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "screenshots/2026-03-01"));
    // The window stays in front but changes as it is taken: nothing is kept.
    screen_.on_capture([&] { changed = true; });
    EXPECT_TRUE(take(screen_, all_monitors).empty());
    EXPECT_TRUE(std::filesystem::is_empty(data_dir() / "screenshots/2026-03-01"));
    screen_.on_capture({});
    changed = false;
    // The checked window in front the whole time: its image, whatever the list's order.
    screen_.set_windows(std::vector<FakeScreenCapture::Window>{{8, false}, {7, true}});
    EXPECT_EQ(take(screen_, all_monitors).size(), all_monitors ? 2u : 1u);
    std::filesystem::remove_all(data_dir() / "screenshots/2026-03-01");
    std::filesystem::create_directories(data_dir() / "screenshots/2026-03-01");
  }
}

TEST_F(ScreenshotTest, ATakenNameGetsASuffixAndTheOldImageStays) {
  screen_.set_windows(std::vector<FakeScreenCapture::Window>{{1, true, gradient(4, 4)}});
  auto first = capture(false);
  ASSERT_EQ(first.size(), 1u);
  std::string before = read_file(data_dir() / first[0].path);

  screen_.set_windows(std::vector<FakeScreenCapture::Window>{{1, true, solid_image(4, 4, 99)}});
  auto second = capture(false);
  auto third = capture(false);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(second[0].path, "screenshots/2026-03-01/1765000000000-1.webp");
  EXPECT_EQ(third[0].path, "screenshots/2026-03-01/1765000000000-2.webp");
  EXPECT_EQ(read_file(data_dir() / first[0].path), before);
  EXPECT_EQ(decode(data_dir() / second[0].path).pixels, solid_image(4, 4, 99).pixels);
}

TEST_F(ScreenshotTest, ABrokenImageOrFolderIsLoggedAndWritesNothing) {
  RgbaImage short_buffer{4, 4, std::vector<uint8_t>(10)};
  EXPECT_EQ(save_webp(data_dir() / "x" / "a.webp", short_buffer), std::nullopt);
  EXPECT_TRUE(log_.contains("webp save failed"));
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "x" / "a.webp"));

  std::ofstream(data_dir() / "screenshots") << "a file where the folder should be";
  screen_.set_windows(std::vector<FakeScreenCapture::Window>{{1, true, gradient(2, 2)}});
  EXPECT_TRUE(capture(false).empty());
  EXPECT_TRUE(log_.contains("screenshot dir create failed"));
}

}  // namespace
}  // namespace km::collectors
