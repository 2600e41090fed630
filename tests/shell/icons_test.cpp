// The tray's two images: the same glyph, grey while idle and green while recording, so that the
// state shows at a glance and not only in a few pixels.
#include "shell/icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace km::shell {
namespace {

struct Pixel {
  unsigned int rgb;
  uint8_t alpha;
};

std::vector<Pixel> pixels_of(bool recording) {
  GdkPixbuf* image = draw_tray_icon(32, recording);
  std::vector<Pixel> pixels;
  if (image == nullptr) return pixels;
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(image));
  const int width = gdk_pixbuf_get_width(image);
  const int height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* data = gdk_pixbuf_read_pixels(image);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = data + y * stride + x * 4;
      pixels.push_back({(unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2], p[3]});
    }
  }
  g_object_unref(image);
  return pixels;
}

// Within a few steps of the colour in each channel (the glyph's smoothed edges round apart).
bool near(unsigned int rgb, unsigned int colour) {
  for (int shift : {16, 8, 0}) {
    const int a = (rgb >> shift) & 0xff;
    const int b = (colour >> shift) & 0xff;
    if (a - b > 8 || b - a > 8) return false;
  }
  return true;
}

// The colour most of the opaque pixels have.
unsigned int main_colour(const std::vector<Pixel>& pixels) {
  std::map<unsigned int, int> counts;
  for (const auto& p : pixels) {
    if (p.alpha == 255) ++counts[p.rgb];
  }
  unsigned int best = 0;
  int most = 0;
  for (auto [rgb, count] : counts) {
    if (count > most) std::tie(best, most) = std::pair{rgb, count};
  }
  return best;
}

TEST(TrayIconTest, IdleIsTheGlyphInGreyAndRecordingTheSameGlyphInGreen) {
  const auto idle = pixels_of(false);
  const auto recording = pixels_of(true);
  ASSERT_EQ(idle.size(), 32u * 32u);
  ASSERT_EQ(recording.size(), idle.size());
  EXPECT_EQ(main_colour(idle), kTrayIdleColour);
  EXPECT_EQ(main_colour(recording), kTrayRecordingColour);

  int transparent = 0;
  int in_state_colour = 0;
  for (size_t i = 0; i < idle.size(); ++i) {
    // The same shape: each pixel as opaque in one image as in the other.
    EXPECT_EQ(idle[i].alpha, recording[i].alpha) << "pixel " << i;
    transparent += idle[i].alpha == 0 ? 1 : 0;
    // Where the idle image is its grey, the recording one is its green: no mark or dot apart.
    if (idle[i].alpha == 255 && idle[i].rgb == kTrayIdleColour) {
      ++in_state_colour;
      EXPECT_TRUE(near(recording[i].rgb, kTrayRecordingColour)) << "pixel " << i;
    }
  }
  EXPECT_GT(transparent, 0) << "the ground is transparent";
  // The colour is most of the image, not a corner of it.
  EXPECT_GT(in_state_colour, static_cast<int>(idle.size()) / 2);
}

}  // namespace
}  // namespace km::shell
