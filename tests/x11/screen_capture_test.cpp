#include "x11/x11_fixture.h"
// clang-format off
#include <X11/Xutil.h>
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
  using Pixel = std::array<uint8_t, 4>;
  static Pixel pixel(const RgbaImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixels.data() + (size_t{y} * image.width + x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
  }
  // The window's picture once the server has painted it: its top left pixel shows `corner`.
  RgbaImage painted(Window w, Pixel corner) {
    RgbaImage image;
    bool shown = eventually([&] {
      auto captured = capture_->capture_window(w);
      if (!captured) return false;
      image = std::move(*captured);
      return pixel(image, 0, 0) == corner;
    });
    EXPECT_TRUE(shown) << "the window was never captured as painted";
    return image;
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
  RgbaImage image = painted(w, {200, 16, 32, 255});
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

// Over the active window lie a menu of its own program, a popup of another program that names
// the window as its leader and the window it belongs to, and a popup of a second connection of
// this process: only the first is the program's own. What windows say of themselves, and a
// shared process, do not make a window the program's.
TEST_F(ScreenCaptureTest, ItsOwnMenuIsKeptOtherProgramsPopupsAreBlanked) {
  Window w = make_window("red", true, 40, 30, 64, 48, rgb(200, 16, 32));
  auto override_popup = [&](Display* display, int x, unsigned long pixel) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = pixel;
    attributes.override_redirect = True;
    Window popup =
        XCreateWindow(display, DefaultRootWindow(display), x, 34, 10, 10, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display, popup);
    XSync(display, False);
    return popup;
  };
  Window menu = override_popup(display_, 44, rgb(0, 0, 200));
  windows_.push_back(menu);
  km::testing::ClientWindow claimer(
      "claims the window", {"--override", "--geometry", "10x10+64+34", "--color", "00a000"});
  ASSERT_NE(claimer.window(), 0u);
  long leader = static_cast<long>(w);
  long pid = getpid();
  XChangeProperty(display_, claimer.window(), atom("WM_CLIENT_LEADER"), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&leader), 1);
  XChangeProperty(display_, claimer.window(), atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSetTransientForHint(display_, claimer.window(), w);
  XSync(display_, False);
  Display* second = XOpenDisplay(nullptr);
  ASSERT_NE(second, nullptr);
  override_popup(second, 84, rgb(200, 200, 0));
  set_active(w);
  RgbaImage image = painted(w, {200, 16, 32, 255});
  XCloseDisplay(second);
  // The menu, at x 4..13, y 4..13 of the window, is shown as it is.
  EXPECT_EQ(pixel(image, 4, 4), (Pixel{0, 0, 200, 255}));
  EXPECT_EQ(pixel(image, 13, 13), (Pixel{0, 0, 200, 255}));
  // The claiming popup at x 24..33 and the second connection's at x 44..53 are blanked, and
  // nothing else is.
  EXPECT_EQ(pixel(image, 24, 4), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 53, 13), (Pixel{0, 0, 0, 255}));
  size_t black = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    if (image.pixels[i] == 0 && image.pixels[i + 1] == 0 && image.pixels[i + 2] == 0) ++black;
  }
  EXPECT_EQ(black, 200u);
}

// A window manager of the test's own that puts windows in frames of its connection, as a
// reparenting window manager does: a title bar of its own above the window it holds.
class FramingManager {
 public:
  FramingManager() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    Window root = DefaultRootWindow(display_);
    Window check = XCreateSimpleWindow(display_, root, -10, -10, 1, 1, 0, 0, 0);
    for (Window w : {root, check}) {
      XChangeProperty(display_, w, XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False),
                      XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    }
  }
  ~FramingManager() {
    if (display_) XCloseDisplay(display_);
  }
  FramingManager(const FramingManager&) = delete;
  FramingManager& operator=(const FramingManager&) = delete;

  bool running() const { return display_ != nullptr; }
  // A frame at x, y whose title bar is 5 pixels high, holding the windows side by side below it;
  // not `managed`, it is a panel of the manager's that shows them (tray icons).
  Window frame(int x, int y, unsigned width, unsigned height, std::vector<Window> held,
               bool managed = true) {
    Window frame = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, width, height,
                                       0, 0, 0x606060);
    long state[2] = {1, 0};
    Atom wm_state = XInternAtom(display_, "WM_STATE", False);
    int at = 0;
    for (Window w : held) {
      // Given back to the root when the manager goes, as a real one's windows are.
      XAddToSaveSet(display_, w);
      XReparentWindow(display_, w, frame, at, 5);
      if (managed) {
        XChangeProperty(display_, w, wm_state, wm_state, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
      }
      XWindowAttributes attributes{};
      XGetWindowAttributes(display_, w, &attributes);
      at += attributes.width;
    }
    XMapRaised(display_, frame);
    XSync(display_, False);
    return frame;
  }
  // Windows of the manager's own in the frame's title bar, as many as asked for.
  void decorate(Window frame, int count) {
    for (int i = 0; i < count; ++i) {
      Window part = XCreateSimpleWindow(display_, frame, 0, 0, 1, 1, 0, 0, 0x606060);
      XMapWindow(display_, part);
    }
    XSync(display_, False);
  }

 private:
  Display* display_ = nullptr;
};

// In a reparenting window manager, a dialog of the program is in a frame of the manager's: it is
// kept with its title bar (a frame of 78 windows looked at whole), while a frame that holds another
// program's window (beside the program's, or not shown), or a panel of the manager's that shows the
// program's icon, is blanked.
TEST_F(ScreenCaptureTest, ADialogOfTheProgramInAFrameIsKept) {
  FramingManager framing;
  ASSERT_TRUE(framing.running());
  Window w = make_window("red", true, 0, 0, 64, 48, rgb(200, 16, 32));
  framing.frame(40, 30, 64, 53, {w});
  Window dialog = make_window("dialog", true, 0, 0, 20, 15, rgb(0, 0, 200));
  XSetTransientForHint(display_, dialog, w);
  // As many windows in the frame as openbox's has (title bar, buttons, borders, handles).
  framing.decorate(framing.frame(50, 40, 20, 20, {dialog}), 77);
  km::testing::ClientWindow other("other", {"--geometry", "20x15+0+0", "--color", "00a000"});
  ASSERT_NE(other.window(), 0u);
  framing.frame(80, 40, 20, 20, {other.window()});
  Window beside = make_window("beside", true, 0, 0, 10, 15, rgb(0, 0, 200));
  km::testing::ClientWindow next("next", {"--geometry", "10x15+0+0", "--color", "00a000"});
  ASSERT_NE(next.window(), 0u);
  framing.frame(50, 60, 20, 20, {beside, next.window()});
  // A frame's tab that is not shown may still be named on its title bar.
  XUnmapWindow(display_, next.window());
  Window icon = make_window("icon", true, 0, 0, 20, 15, rgb(0, 0, 200));
  framing.frame(80, 60, 20, 20, {icon}, false);
  set_active(w);
  RgbaImage image = painted(w, {200, 16, 32, 255});
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 48u);
  // The window lies at x 40, y 35 of the screen. The dialog's frame covers x 10..29, y 5..24 of
  // it: the title bar, then the dialog.
  EXPECT_EQ(pixel(image, 10, 5), (Pixel{0x60, 0x60, 0x60, 255}));
  EXPECT_EQ(pixel(image, 10, 10), (Pixel{0, 0, 200, 255}));
  EXPECT_EQ(pixel(image, 29, 24), (Pixel{0, 0, 200, 255}));
  // The other program's frame at x 40..59, y 5..24 and the shared one at x 10..29, y 25..44.
  EXPECT_EQ(pixel(image, 40, 5), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 59, 24), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 10, 30), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 29, 44), (Pixel{0, 0, 0, 255}));
  // The manager's panel at x 40..59, y 25..44, with the program's icon in it.
  EXPECT_EQ(pixel(image, 40, 25), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 59, 44), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 30, 30), (Pixel{200, 16, 32, 255}));
}

// A program that opens all its windows on one connection (a browser) may lay another of its
// windows over the captured one, a private one say: that window is blanked, framed or not; a
// dialog that names the captured window is kept.
TEST_F(ScreenCaptureTest, AnotherWindowOfTheProgramIsBlankedItsDialogKept) {
  FramingManager framing;
  ASSERT_TRUE(framing.running());
  Window w = make_window("red", true, 40, 30, 64, 48, rgb(200, 16, 32));
  make_window("private", true, 44, 34, 10, 10, rgb(0, 160, 0));
  Window dialog = make_window("dialog", true, 64, 34, 10, 10, rgb(0, 0, 200));
  XSetTransientForHint(display_, dialog, w);
  Window framed = make_window("framed", true, 0, 0, 10, 10, rgb(0, 160, 0));
  framing.frame(84, 34, 10, 15, {framed});
  set_active(w);
  RgbaImage image = painted(w, {200, 16, 32, 255});
  // The unframed window at x 4..13, y 4..13 of the window; the dialog at x 24..33; the frame
  // at x 44..53, y 4..18.
  EXPECT_EQ(pixel(image, 4, 4), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 13, 13), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 24, 4), (Pixel{0, 0, 200, 255}));
  EXPECT_EQ(pixel(image, 33, 13), (Pixel{0, 0, 200, 255}));
  EXPECT_EQ(pixel(image, 44, 4), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 53, 18), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 54, 4), (Pixel{200, 16, 32, 255}));
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    ASSERT_NE(image.pixels[i + 1], 160) << "a pixel of another window at " << i / 4;
  }
}

// A browser makes all its windows on one connection: of its popups over the captured window,
// those that name the captured window, or no window, are its own; one that names another of its
// windows (a private one's hover card or menu) is that window's and is blanked.
TEST_F(ScreenCaptureTest, APopupOfAnotherWindowOfTheProgramIsBlanked) {
  Window w = make_window("red", true, 40, 30, 64, 48, rgb(200, 16, 32));
  Window other = make_window("private", true, 200, 200, 20, 20, rgb(0, 160, 0));
  auto popup = [&](int x, std::optional<Window> transient_for) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = rgb(0, 0, 200);
    attributes.override_redirect = True;
    Window made = XCreateWindow(display_, root(), x, 34, 10, 10, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    if (transient_for) XSetTransientForHint(display_, made, *transient_for);
    XMapRaised(display_, made);
    XSync(display_, False);
    windows_.push_back(made);
  };
  popup(44, w);
  popup(64, std::nullopt);
  popup(84, other);
  set_active(w);
  RgbaImage image = painted(w, {200, 16, 32, 255});
  // At x 4..13, 24..33 and 44..53 of the window, y 4..13.
  EXPECT_EQ(pixel(image, 4, 4), (Pixel{0, 0, 200, 255}));
  EXPECT_EQ(pixel(image, 33, 13), (Pixel{0, 0, 200, 255}));
  EXPECT_EQ(pixel(image, 44, 4), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 53, 13), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 54, 4), (Pixel{200, 16, 32, 255}));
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
