// The real window driven through WebKitWebDriver: the page calls the program through its
// bridge, receives events, and is held to the screenshots folder by the asset scheme.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/special_files.h"
#include "support/test_images.h"
#include "ui/desktop_session.h"
#include "ui/page_driver.h"
#include "ui/x_display.h"

namespace km::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class WebDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure;
    ASSERT_TRUE(page_.start("#recording-slot", &failure)) << failure;
  }

  json run_script(const std::string& script, const json& args = json::array()) {
    return page_.run(script, args);
  }
  json invoke(const std::string& command, const json& args = json::object()) {
    return page_.invoke(command, args);
  }

  // Loads the address as an image in the page: "loaded" or "refused".
  std::string load_image(const std::string& path) {
    json result = page_.run_async(R"(
      const [path, done] = arguments;
      const img = new Image();
      img.onload = () => done('loaded');
      img.onerror = () => done('refused');
      img.src = 'kestrowmark-asset://localhost/' + encodeURIComponent(path);
    )",
                                  {path});
    return result.is_string() ? result.get<std::string>() : result.dump();
  }

  DesktopSession session_;
  PageDriver page_{session_};
};

void write_png(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  // A 1 × 1 PNG.
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
      0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

TEST_F(WebDriverTest, ThePageCallsTheProgramThroughTheBridge) {
  json info = invoke("get_app_info");
  ASSERT_TRUE(info.contains("ok")) << info.dump();
  EXPECT_EQ(info["ok"], R"({"name":"Kestrowmark","version":"1.0.2"})");

  // Commands reach their bodies: a result, and a body's failure as code and message.
  json settings = invoke("get_settings");
  ASSERT_TRUE(settings.contains("ok")) << settings.dump();
  EXPECT_NE(settings["ok"].get<std::string>().find("\"start_of_day\":\"04:00\""),
            std::string::npos);
  EXPECT_EQ(invoke("get_timeline", {{"date", "x"}}).value("err", ""),
            "OTHER:日付の形式が不正です: x");

  // A bad argument is refused with a text naming it; nothing is opened.
  json bad = invoke("plugin:opener|open_url", {{"url", 5}});
  EXPECT_EQ(bad.value("err", ""), "invalid args `url` for command `open_url`: expected a string");
  json outside = invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(outside.value("err", ""), "Not allowed to open url file:///etc/passwd");

  // Shell commands outside the grant are refused, unknown ones alike.
  EXPECT_EQ(invoke("plugin:window|set_title", {{"title", "x"}}).value("err", ""),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(invoke("plugin:nothing|here").value("err", ""),
            "Command plugin:nothing|here not allowed by ACL");
  EXPECT_EQ(invoke("plugin:window|is_visible").value("ok", ""), "true");

  // Arguments nested deeper than the program reads reach it through the engine and are refused
  // for their depth; the next call is answered. (Much deeper ones the engine cannot carry: the
  // page's bridge refuses those before they are posted.)
  for (int levels : {129, 20'000}) {
    json deep = page_.run_async(R"(
      const [levels, done] = arguments;
      let tag = 1;
      for (let i = 0; i < levels; ++i) tag = [tag];
      window.webkit.messageHandlers.km.postMessage({cmd: 'start_timer', args: {tag}})
        .then((ok) => done({ok}), (err) => done({err: String(err && err.message || err)}));
    )",
                                {levels});
    EXPECT_EQ(deep.value("err", ""), "invalid message: nested deeper than 128 levels") << levels;
    EXPECT_TRUE(invoke("get_app_info").contains("ok")) << levels;
  }
}

TEST_F(WebDriverTest, ADeepLinkRaisesTheWindowAndThePageFollowsIt) {
  XDisplay x(session_.display());
  ASSERT_TRUE(wait_until([&] { return x.find("main").has_value(); }));
  x.request_close(x.find("main")->id);
  ASSERT_TRUE(wait_until([&] { return !x.find("main").has_value(); }));
  EXPECT_EQ(invoke("plugin:window|is_visible").value("ok", ""), "false");

  Process second = session_.start_program({"kestrowmark://settings"});
  EXPECT_EQ(second.wait_exit(60s), 0);
  EXPECT_TRUE(wait_until([&] { return x.find("main").has_value(); }));
  // The page's deep-link listener moved it to the settings route.
  EXPECT_TRUE(wait_until([&] { return run_script("return location.hash") == "#/settings"; }))
      << run_script("return location.href").dump();
}

TEST_F(WebDriverTest, ThePageHearsTheWindowFocusThroughItsDispatcher) {
  XDisplay x(session_.display());
  std::optional<TopWindow> window;
  ASSERT_TRUE(wait_until([&] {
    window = x.find("main");
    return window.has_value();
  }));
  // Records what reaches the page's one dispatcher, then hands it on. The page may install its
  // dispatcher again whenever a screen subscribes, so the record sits in front of whichever
  // function the page installed last.
  run_script(R"(
    window.__seen = [];
    let dispatch = window.__kmDispatch;
    Object.defineProperty(window, '__kmDispatch', {
      configurable: true,
      get: () => (event, payload) => { window.__seen.push([event, payload]); dispatch(event, payload); },
      set: (next) => { dispatch = next; },
    });
  )");
  x.focus(0);
  x.focus(window->id);
  EXPECT_TRUE(wait_until([&] {
    json seen = run_script("return window.__seen");
    return seen.is_array() && !seen.empty() &&
           seen.back() == json::array({"window-focus-changed", true});
  })) << run_script("return window.__seen").dump();
}

TEST_F(WebDriverTest, TheAssetSchemeServesOnlyTheScreenshotsFolder) {
  auto inside = session_.app_data() / "screenshots" / "2026-01-02" / "1767312000000.webp";
  write_webp(inside);
  auto beside = session_.app_data() / "beside.png";
  write_png(beside);
  std::filesystem::create_symlink(beside, session_.app_data() / "screenshots" / "link.png");
  // Inside the folder, yet no image the program writes.
  write_png(session_.app_data() / "screenshots" / "2026-01-02" / "other.png");

  EXPECT_EQ(load_image(inside.string()), "loaded");
  EXPECT_EQ(load_image((session_.app_data() / "screenshots" / "2026-01-02" / "other.png").string()),
            "refused");
  EXPECT_EQ(load_image((session_.app_data() / "kestrowmark.db").string()), "refused");
  EXPECT_EQ(load_image(beside.string()), "refused");
  EXPECT_EQ(load_image((session_.app_data() / "screenshots" / "link.png").string()), "refused");
  EXPECT_EQ(load_image((session_.app_data() / "screenshots" / ".." / "beside.png").string()),
            "refused");
}

// A FIFO with no writer, /dev/zero and a 2 GB file, offered as imports and as screenshots: each
// is refused at once, and the window answers the next call as usual.
TEST_F(WebDriverTest, FilesThatWouldStallTheWindowAreRefusedUnread) {
  const auto offered = session_.app_data() / "offered";
  std::filesystem::create_directories(offered);
  make_fifo(offered / "fifo.json");
  std::filesystem::create_symlink("/dev/zero", offered / "zero.json");
  make_sparse_file(offered / "huge.json", uint64_t{2} << 30);
  const std::string categories = invoke("get_categories").value("ok", "");
  for (const char* command : {"import_categories", "import_data"}) {
    for (const char* name : {"fifo.json", "zero.json", "huge.json"}) {
      const json answer = invoke(command, {{"path", (offered / name).string()}});
      const std::string err = answer.value("err", "");
      EXPECT_TRUE(err.starts_with("OTHER:通常のファイルではありません") ||
                  err.starts_with("OTHER:ファイルが大きすぎます"))
          << command << " " << name << ": " << answer.dump();
      EXPECT_EQ(invoke("get_app_info").contains("ok"), true);
    }
  }
  EXPECT_EQ(invoke("get_categories").value("ok", ""), categories);

  const auto day = session_.app_data() / "screenshots" / "2026-01-02";
  std::filesystem::create_directories(day);
  make_fifo(day / "fifo.webp");
  std::filesystem::create_symlink("/dev/zero", day / "zero.webp");
  make_sparse_file(day / "huge.webp", uint64_t{2} << 30);
  for (const char* name : {"fifo.webp", "zero.webp", "huge.webp"}) {
    EXPECT_EQ(load_image((day / name).string()), "refused") << name;
    EXPECT_EQ(invoke("get_app_info").contains("ok"), true);
  }
}

// Calls the page can make that the bridge once refused whole.
TEST_F(WebDriverTest, TheBridgeReadsOddPayloadsArgumentByArgument) {
  const json answers = page_.run_async(R"(
    const done = arguments[0];
    const call = (cmd, args) => window.webkit.messageHandlers.km.postMessage({cmd, args}).then(
        (ok) => ({ok}), (err) => ({err: typeof err === 'string' ? err : String(err && err.message)}));
    Promise.all([
      call('get_categories', null),
      call('get_categories', [1, 2]),
      call('export_categories', 'text'),
      call('start_timer', {tag: 'a\ud800b'}),
      call('export_categories', {path: '/tmp/victim.txt\u0000.json'}),
    ]).then(done);
  )");
  ASSERT_TRUE(answers.is_array()) << answers.dump();
  EXPECT_TRUE(answers[0].contains("ok")) << answers.dump();
  EXPECT_TRUE(answers[1].contains("ok")) << answers.dump();
  EXPECT_EQ(answers[2].value("err", ""),
            "invalid argument `path` of command export_categories: the command is missing the "
            "required key `path`");
  EXPECT_TRUE(answers[3].value("err", "").starts_with(
      "invalid argument `tag` of command start_timer: the value of `tag` is unreadable"))
      << answers.dump();
  EXPECT_TRUE(answers[4].value("err", "").starts_with("OTHER:パスに制御文字は使えません"))
      << answers.dump();
}

TEST_F(WebDriverTest, TheWindowIsCapturedAsATestArtefact) {
  XDisplay x(session_.display());
  std::optional<TopWindow> window;
  ASSERT_TRUE(wait_until([&] {
    window = x.find("main");
    return window.has_value();
  }));
  // The page has rendered its frame before the picture is taken.
  ASSERT_TRUE(wait_until([&] {
    return run_script(
               "return document.querySelector('aside')?.textContent.includes('Kestrowmark')") ==
           true;
  }));
  std::filesystem::path file = std::filesystem::path(KM_ARTIFACTS_DIR) / "main-window.png";
  std::filesystem::remove(file);
  EXPECT_TRUE(x.save_png(window->id, file));
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

}  // namespace
}  // namespace km::testing
