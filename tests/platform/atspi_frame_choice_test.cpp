// Which of a browser's accessible frames is taken as its window, and when none can be.
#include <gtest/gtest.h>
// clang-format off
#include <atspi/atspi-constants.h>
#include "platform/linux/atspi_address_probe.h"
#include "support/log_capture.h"
// clang-format on

namespace km::platform::atspi {
namespace {

using Readings = std::vector<FrameReading>;

constexpr uint32_t kFrame = ATSPI_ROLE_FRAME;

FrameReading frame(std::string name) { return {kFrame, std::move(name)}; }

// The children's states: active ones true, unreadable ones none.
std::function<std::optional<bool>(size_t)> states(std::vector<std::optional<bool>> active) {
  return [active = std::move(active)](size_t i) { return active.at(i); };
}

TEST(ChooseFrame, TakesTheFrameNamedLikeTheTitleWithItsRivals) {
  const std::string title = "Bank - Chromium";
  struct Case {
    const char* what;
    Readings children;
    std::vector<std::optional<bool>> active;
    std::optional<FrameChoice> choice;
  };
  const std::vector<Case> cases = {
      {"named like the title",
       {frame("Other - Chromium"), frame(title)},
       {false, false},
       FrameChoice{1, {}}},
      {"a private rival with the same page",
       {frame(title), frame(title + " (Incognito)")},
       {false, false},
       FrameChoice{0, {1}}},
      {"no name matches: the active one",
       {frame("A"), frame("B")},
       {false, true},
       FrameChoice{1, {}}},
      {"nothing active: every named one",
       {frame(""), frame("A"), frame("B")},
       {false, false, false},
       FrameChoice{1, {2}}},
      {"other kinds of children are passed over",
       {{ATSPI_ROLE_TOOL_TIP, std::nullopt}, frame(title)},
       {false, false},
       FrameChoice{1, {}}},
      {"no frame at all", {{ATSPI_ROLE_TOOL_TIP, "tip"}}, {false}, std::nullopt},
      {"only unnamed, inactive frames", {frame("")}, {false}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_frame(c.children, title, states(c.active)), c.choice);
  }
}

// A child that did not answer may be a private window's frame showing the same page: the window
// cannot be told apart from it, so no frame is taken (and the window counts as possibly private).
TEST(ChooseFrame, AChildThatDidNotAnswerLeavesTheWindowUnknown) {
  const std::string title = "Bank - Chromium";
  struct Case {
    const char* what;
    Readings children;
    std::vector<std::optional<bool>> active;
  };
  const std::vector<Case> cases = {
      {"a role read timed out", {frame(title), {std::nullopt, std::nullopt}}, {false, false}},
      {"a frame's name read timed out", {frame(title), {kFrame, std::nullopt}}, {false, false}},
      {"a window's name read timed out",
       {frame(title), {ATSPI_ROLE_WINDOW, std::nullopt}},
       {false, false}},
      {"a state read timed out while looking for the active frame",
       {frame("A"), frame("B")},
       {true, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_frame(c.children, title, states(c.active)), std::nullopt);
  }
}

// Without an accessibility bus no browser window's privacy can be judged: they are all recorded
// by their program only, and the log says why once rather than every tick.
TEST(AccessibilityBus, OneThatCannotBeReachedIsSaidOnce) {
  km::testing::LogCapture log;
  AtspiAddressProbe probe("unix:path=/nonexistent/session-bus");
  ForegroundWindow window{"chromium", "Bank - Chromium", 4242, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(probe.frame(window, false), std::nullopt);
  EXPECT_EQ(log.count("the accessibility bus cannot be reached"), 1);
}

}  // namespace
}  // namespace km::platform::atspi
