// A window hidden to the tray lets its web process go after a while; shown again, the page is
// loaded anew on the screen it showed and with the state of now, and a link that raised it is
// still followed. The driver's session ends with the web process, so the window is checked by
// its pixels: the sidebar's active link and its recording switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "model/database.h"
#include "platform/tray.h"
#include "support/db_fixture.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/session_bus.h"
#include "ui/web_process.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using namespace std::chrono_literals;

// The strongly coloured pixels of a picture (the switch on, its dot green), as grey is not.
int coloured(const std::vector<unsigned long>& pixels) {
  int count = 0;
  for (unsigned long p : pixels) {
    int r = static_cast<int>(p >> 16 & 0xff);
    int g = static_cast<int>(p >> 8 & 0xff);
    int b = static_cast<int>(p & 0xff);
    count += std::max({r, g, b}) - std::min({r, g, b}) > 96 ? 1 : 0;
  }
  return count;
}

// The share of a picture's pixels in its most common colour: an empty view is all one colour.
double plainest_share(std::vector<unsigned long> pixels) {
  if (pixels.empty()) return 1.0;
  std::sort(pixels.begin(), pixels.end());
  size_t longest = 0;
  for (size_t i = 0, j = 0; i < pixels.size(); i = j) {
    while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
    longest = std::max(longest, j - i);
  }
  return static_cast<double>(longest) / static_cast<double>(pixels.size());
}

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

struct ShowCase {
  const char* name;
  // Arguments of the second start that shows the window.
  std::vector<std::string> args;
  // The screen the page shows afterwards, and its heading.
  const char* route;
  const char* heading;
};

class HiddenWindowTest : public ::testing::TestWithParam<ShowCase> {
 protected:
  void open_screen(const std::string& route, const std::string& heading) {
    page_.go(route);
    ASSERT_TRUE(
        page_.wait_for("document.querySelector('main h1')?.textContent === '" + heading + "'"));
  }

  // Clicks the tray's recording item, whose label says what it does now.
  void click_recording_item(bool recording) {
    std::string label(
        platform::tray_item_label(platform::TrayItem::Toggle, util::Lang::Ja, recording));
    int id = -1;
    ASSERT_TRUE(wait_until([&] {
      for (const auto& item : bus_->tray_menu()) {
        if (item.label == label) id = item.id;
      }
      return id >= 0;
    }));
    ASSERT_TRUE(bus_->click_tray_item(id));
  }

  // The box of the first element the selector names, in the window's pixels.
  Box box_of(const std::string& selector) {
    nlohmann::json box = page_.run(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect(); "
        "return [r.left, r.top, r.width, r.height].map(Math.floor)",
        {selector});
    if (!box.is_array() || box.size() != 4) return {};
    return {box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
  }

  std::vector<unsigned long> picture(const Box& box) {
    auto window = x_.find("main");
    if (!window) return {};
    return x_.pixels(window->id, box.x, box.y, box.width, box.height);
  }

  // A pixel inside the screen's link away from its icon and text: the active link's
  // background there.
  unsigned long link_background(const Box& link) {
    auto pixel = picture({link.x + link.width - 6, link.y + link.height / 2, 1, 1});
    return pixel.empty() ? ~0ul : pixel[0];
  }

  // The screens are told apart by their Japanese headings.
  DesktopSession session_{SystemLanguage::kJapanese};
  PageDriver page_{session_};
  XDisplay x_{session_.display()};
  std::unique_ptr<SessionBus> bus_;
};

TEST_P(HiddenWindowTest, ThePageComesBackOnItsScreenWithTheCurrentState) {
  const ShowCase& show = GetParam();
  ASSERT_TRUE(x_.ok());
  {
    auto conn = must(model::open_database(session_.app_data()));
    must(conn.run("INSERT INTO settings (key, value) VALUES ('onboarding_completed', 'true')"));
  }
  page_.add_program_argument("--release-page-after=1");
  std::string failure;
  ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  bus_ = std::make_unique<SessionBus>(session_.bus_address());
  ASSERT_TRUE(bus_->ok());
  const std::string checked = "document.querySelector('#recording-slot input').checked";
  const Box slot = box_of("#recording-slot");
  const Box link = box_of(std::string("aside nav a[href='#") + show.route + "']");
  ASSERT_GT(slot.width, 0);
  ASSERT_GT(link.width, 0);

  // What the window shows with recording on, and with the screen's link active.
  const unsigned long inactive = link_background(link);
  click_recording_item(false);
  ASSERT_TRUE(page_.wait_for(checked));
  int on = 0;
  ASSERT_TRUE(wait_until([&] { return (on = coloured(picture(slot))) > 0; }));
  click_recording_item(true);
  ASSERT_TRUE(page_.wait_for("!" + checked));
  ASSERT_TRUE(wait_until([&] { return coloured(picture(slot)) < on / 2; }));
  open_screen(show.route, show.heading);
  unsigned long active = inactive;
  ASSERT_TRUE(wait_until([&] { return (active = link_background(link)) != inactive; }));
  open_screen("/timeline", "タイムライン");

  auto window = x_.find("main");
  ASSERT_TRUE(window);
  x_.request_close(window->id);
  ASSERT_TRUE(wait_until([&] { return !x_.find("main").has_value(); }));
  EXPECT_TRUE(wait_until([&] { return web_processes(session_.display()).empty(); }))
      << "the hidden window keeps its web process";
  // Recording starts while no page exists to hear of it.
  click_recording_item(false);

  Process second = session_.start_program(show.args);
  ASSERT_TRUE(wait_until([&] { return x_.find("main").has_value(); }));
  // Just after it maps, the window shows a painted loading line or the page, never an empty
  // view while the page loads.
  std::this_thread::sleep_for(150ms);
  EXPECT_LT(plainest_share(picture({0, 0, 1000, 600})), 0.9995) << "the window shows an empty view";
  EXPECT_EQ(second.wait_exit(60s), 0);
  EXPECT_EQ(web_processes(session_.display()).size(), 1u);
  EXPECT_TRUE(wait_until([&] { return link_background(link) == active; }))
      << "the page did not come back on " << show.route;
  EXPECT_TRUE(wait_until([&] { return coloured(picture(slot)) >= on / 2; }))
      << "the page came back without recording on";
  auto shown = x_.find("main");
  ASSERT_TRUE(shown);
  std::filesystem::path file =
      std::filesystem::path(KM_ARTIFACTS_DIR) / (std::string("shown-again-") + show.name + ".png");
  EXPECT_TRUE(x_.save_png(shown->id, file));
}

INSTANTIATE_TEST_SUITE_P(
    Shown, HiddenWindowTest,
    ::testing::Values(ShowCase{"BySecondStart", {}, "/timeline", "タイムライン"},
                      ShowCase{"ByASettingsLink", {"kestrowmark://settings"}, "/settings", "設定"}),
    [](const ::testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace km::testing
