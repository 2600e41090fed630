// A client connection to the test's X server: finding the program's windows, closing them the
// way a window manager does, typing with XTEST, probing key grabs and saving screenshots.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace km::testing {

// The X modifier masks, without pulling the X headers into tests.
inline constexpr unsigned int kShiftMask = 1u << 0;
inline constexpr unsigned int kControlMask = 1u << 2;
inline constexpr unsigned int kAltMask = 1u << 3;

struct TopWindow {
  unsigned long id = 0;
  std::string title;
  std::string role;
  bool viewable = false;
};

// Opens a connection on which an error about a window that has just gone (a dialog that
// closed between listing and asking) makes that call fail instead of ending the test process.
Display* open_display(const std::string& name);

class XDisplay {
 public:
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool ok() const { return display_ != nullptr; }

  // The top-level windows (children of the root and their direct children).
  std::vector<TopWindow> windows();
  std::optional<TopWindow> find(const std::string& role, bool viewable_only = true);

  // Asks the window to close (WM_DELETE_WINDOW), as the title bar's close button does.
  void request_close(unsigned long window);
  void focus(unsigned long window);
  // Asks for the window's size, as a user dragging its edge does; the caller waits for the page
  // to see it.
  void resize(unsigned long window, unsigned int width, unsigned int height);
  // Presses and releases the key with the modifiers held, through XTEST.
  void type_key(const std::string& keysym, const std::vector<std::string>& modifiers = {});
  // The same with the key held down this long before it is released, before or after the
  // modifiers.
  enum class ReleaseOrder { KeyFirst, ModifiersFirst };
  void hold_key(const std::string& keysym, const std::vector<std::string>& modifiers,
                std::chrono::milliseconds held_for, ReleaseOrder release = ReleaseOrder::KeyFirst);
  // Whether another client holds a passive grab of the key with these modifiers.
  bool key_grabbed_elsewhere(const std::string& keysym, unsigned int modifier_mask);
  // Takes the key with these modifiers for this connection, as another program would.
  bool grab_key(const std::string& keysym, unsigned int modifier_mask);

  // Saves the area of the window (or of the whole screen for 0) as a PNG file.
  bool save_png(unsigned long window, const std::filesystem::path& file);
  // How many pixels of the window are strongly coloured (channels far apart), as an icon's are
  // and grey text, frames and buttons are not; -1 when the window cannot be read.
  int coloured_pixels(unsigned long window);
  // The pixels (0xRRGGBB, row by row) of an area of the window; empty when it cannot be read.
  std::vector<unsigned long> pixels(unsigned long window, int x, int y, int width, int height);

 private:
  Display* display_ = nullptr;
};

}  // namespace km::testing
