// Debian's Chromium on the test's X server and accessibility bus, showing a page from a
// loopback server: the address probe reads its address field, and not that of a private window.
// clang-format off
#include <httplib.h>
#include "x11/x11_fixture.h"
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <X11/keysym.h>
#include <atomic>
#include <cstdio>
#include "collectors/browser.h"
#include "platform/linux/atspi_address_probe.h"
#include "platform/linux/x11_window_probe.h"
#include "support/temp_dir.h"
#include "x11/real_collector.h"
// clang-format on

namespace km::platform {
namespace {

using km::testing::eventually;
using km::testing::must;

constexpr const char* kChromium = "/usr/lib/chromium/chromium";
constexpr const char* kPageTitle = "Kestrowmark Probe Page";

// One browser process group started for the test, ended with it. Started on the profile of a
// running one, it hands its window to that browser and ends. A wrapper runs it (e.g. in a pid
// namespace of its own).
class Browser {
 public:
  Browser(const std::string& url, bool incognito, const Browser* running = nullptr,
          std::vector<std::string> wrapper = {}, std::vector<std::string> options = {})
      : profile_path_(running ? running->profile_path_ : profile_.path()) {
    std::vector<std::string> args = std::move(wrapper);
    std::vector<std::string> browser = {kChromium,
                                        "--no-sandbox",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--force-renderer-accessibility",
                                        "--user-data-dir=" + profile_path_.string()};
    args.insert(args.end(), browser.begin(), browser.end());
    if (incognito) args.push_back("--incognito");
    args.push_back(url);
    args.insert(args.end(), options.begin(), options.end());
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      setenv("ACCESSIBILITY_ENABLED", "1", 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    setpgid(pid_, pid_);
  }
  ~Browser() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    bool ended = eventually([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                            std::chrono::seconds(5));
    if (!ended) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

 private:
  km::testing::TempDir profile_;
  std::filesystem::path profile_path_;
  pid_t pid_ = -1;
};

// A pid namespace of its own, as sandboxed browsers run in; none where bwrap cannot make one.
std::optional<std::vector<std::string>> bwrap_pid_namespace() {
  if (std::system("bwrap --dev-bind / / --unshare-pid true 2>/dev/null") != 0) return std::nullopt;
  return std::vector<std::string>{
      "bwrap", "--dev-bind", "/", "/", "--unshare-pid", "--die-with-parent",
  };
}

std::string app_window_on_bank(int port) {
  return "--app=http://bank.localhost:" + std::to_string(port) + "/index.html";
}

class ChromiumAddressTest : public km::testing::X11Test {
 protected:
  static void SetUpTestSuite() {
    // Without a display every test skips: no page server, no bus.
    if (!display_set()) return;
    server_ = new httplib::Server;
    // "/" as the page, and "/index.html" for an app window's page.
    server_->Get(R"(/(index\.html)?)", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string("<html><head><title>") + kPageTitle +
                               "</title></head><body><p>probe</p>"
                               "<input type=text value=\"inner.example.com\"></body></html>",
                           "text/html");
    });
    // Two sites with titles of their own, for tab switches.
    server_->Get(
        R"(/(news|bank))", [](const httplib::Request& request, httplib::Response& response) {
          std::string title = request.matches[1] == "news" ? "News of the day" : "Bank balance";
          response.set_content("<html><head><title>" + title + "</title></head><body><p>" + title +
                                   "</p></body></html>",
                               "text/html");
        });
    port_ = server_->bind_to_any_port("127.0.0.1");
    server_thread_ = new std::thread([] { server_->listen_after_bind(); });
    // A stop before the server listens would be lost, and the join below would wait forever.
    ASSERT_TRUE(eventually([] { return server_->is_running(); }));
    ASSERT_TRUE(atspi::enable_accessibility().has_value());
    // The X server resets when its last client leaves, as it does between two tests once the
    // browser is gone, and refuses connections meanwhile: one connection held keeps it up.
    keeper_ = XOpenDisplay(nullptr);
  }
  static void TearDownTestSuite() {
    if (keeper_) XCloseDisplay(keeper_);
    keeper_ = nullptr;
    if (!server_) return;
    server_->stop();
    server_thread_->join();
    delete server_thread_;
    delete server_;
    server_thread_ = nullptr;
    server_ = nullptr;
  }

  void SetUp() override {
    X11Test::SetUp();
    if (!display_) return;
    auto probe = x11::X11WindowProbe::open();
    ASSERT_TRUE(probe.has_value());
    windows_probe_ = std::move(*probe);
  }

  // The browser's top-level window once it shows the test page, or a page whose title begins so
  // (one other than `other`); a pid of 0 takes any process's.
  std::optional<Window> page_window(pid_t pid, Window other = 0,
                                    std::string_view title = kPageTitle) {
    std::optional<Window> found;
    eventually(
        [&] {
          Window root_return = 0;
          Window parent = 0;
          Window* children = nullptr;
          unsigned count = 0;
          XQueryTree(display_, root(), &root_return, &parent, &children, &count);
          for (unsigned i = 0; i < count && !found; ++i) {
            if (children[i] == other) continue;
            set_active(children[i]);
            auto window = windows_probe_->foreground_window();
            if (window && (pid == 0 || window->pid == pid) && window->title.starts_with(title)) {
              found = children[i];
            }
          }
          if (children) XFree(children);
          return found.has_value();
        },
        std::chrono::seconds(40));
    return found;
  }

  // Keys as a user presses them in the window that has the focus.
  void press(std::initializer_list<KeySym> held, KeySym key) {
    for (KeySym k : held) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, k), True, 0);
    tap_key(key);
    for (KeySym k : held) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, k), False, 0);
    XSync(display_, False);
  }
  // Letters, digits and "-./:" only.
  void type(std::string_view text) {
    for (char c : text) {
      if (c == ':') {
        press({XK_Shift_L}, XK_semicolon);
        continue;
      }
      KeySym key = c == '-'   ? XK_minus
                   : c == '.' ? XK_period
                   : c == '/' ? XK_slash
                              : static_cast<KeySym>(c);
      tap_key(key);
    }
  }

  // The page of the window in front, once the probes read one within the time.
  std::optional<collectors::WebInfo> page_read(bool keep_address, std::chrono::seconds within) {
    std::optional<collectors::WebInfo> page;
    eventually(
        [&] {
          page =
              collectors::capture_browser_url(*windows_probe_, fields_, keep_address, addresses_);
          return page.has_value();
        },
        within);
    return page;
  }

  static inline ::Display* keeper_ = nullptr;
  static inline httplib::Server* server_ = nullptr;
  static inline std::thread* server_thread_ = nullptr;
  static inline int port_ = 0;
  static std::string page_url() { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::unique_ptr<x11::X11WindowProbe> windows_probe_;
  atspi::AtspiAddressProbe fields_;
  collectors::AddressMemory addresses_;
};

TEST_F(ChromiumAddressTest, ReadsTheDomainAndAddressOfTheActivePage) {
  Browser browser(page_url(), false);
  auto window = page_window(browser.pid());
  ASSERT_TRUE(window) << "Chromium showed no window with the test page";
  set_active(*window);
  auto page = page_read(true, std::chrono::seconds(30));
  ASSERT_TRUE(page) << "the address field never appeared on the accessibility bus";
  EXPECT_EQ(page->domain, "127.0.0.1");
  EXPECT_EQ(page->url, "https://127.0.0.1:" + std::to_string(port_));
  EXPECT_EQ(page->title.find(kPageTitle), 0u);
}

TEST_F(ChromiumAddressTest, APrivateWindowIsNotRead) {
  Browser browser(page_url(), true);
  auto window = page_window(browser.pid());
  ASSERT_TRUE(window) << "the private Chromium showed no window with the test page";
  set_active(*window);
  auto shown = windows_probe_->foreground_window();
  ASSERT_TRUE(shown);
  // The field can be read, so it is the private-window rule that keeps the page out. The X
  // title of a private Chromium window does not say so; its accessible frame's name does.
  std::string frame_name;
  std::string address = "127.0.0.1:" + std::to_string(port_);
  ASSERT_TRUE(eventually(
      [&] {
        auto frame = fields_.frame(*shown, true);
        if (!frame) return false;
        frame_name = frame->name;
        for (const auto& field : frame->fields) {
          if (field.text.find(address) != std::string::npos) return true;
        }
        return false;
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(collectors::is_private_window(frame_name)) << frame_name;
  EXPECT_EQ(collectors::browser_window_privacy(*shown, fields_),
            collectors::WindowPrivacy::Private);
  EXPECT_EQ(collectors::capture_browser_url(*windows_probe_, fields_, true, addresses_),
            std::nullopt);
}

// Chromium in a pid namespace of its own, as a sandbox runs it, gives its windows a pid that
// names another process here, and its class names its profile folder. The X server names its
// real process: the window is judged as that browser's, and its frame is found, so the private
// window is known as one. Where the process is not known, its name carries no folder.
TEST_F(ChromiumAddressTest, APrivateWindowInAPidNamespaceOfItsOwnIsJudgedByItsProcess) {
  Browser browser(page_url(), true, nullptr,
                  {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"});
  auto window = page_window(0);
  ASSERT_TRUE(window) << "the sandboxed Chromium showed no window with the test page";
  set_active(*window);
  auto shown = windows_probe_->foreground_window();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->app_source, AppSource::WindowClass);
  EXPECT_NE(shown->app.find('/'), std::string::npos) << shown->app;
  EXPECT_EQ(shown->maker_app, "chromium");
  EXPECT_EQ(shown->pid, 0);
  auto unknown_process = *shown;
  unknown_process.maker_pid = 0;
  collectors::judge_window(unknown_process);
  EXPECT_TRUE(unknown_process.app.starts_with("chromium")) << unknown_process.app;
  EXPECT_EQ(unknown_process.app.find('/'), std::string::npos) << unknown_process.app;
  EXPECT_EQ(collectors::browser_window_privacy(unknown_process, fields_),
            collectors::WindowPrivacy::Unknown);

  collectors::judge_window(*shown);
  EXPECT_EQ(shown->app, "chromium");
  EXPECT_EQ(shown->app_source, AppSource::Process);
  EXPECT_EQ(shown->pid, shown->maker_pid);
  EXPECT_TRUE(eventually(
      [&] {
        return collectors::browser_window_privacy(*shown, fields_) ==
               collectors::WindowPrivacy::Private;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(collectors::capture_browser_url(*windows_probe_, fields_, true, addresses_),
            std::nullopt);
}

// Ctrl+L over a shown page and an address typed without Enter: the address field holds the typed
// text while the page stays, and keeps it when the focus goes back to the page.
TEST_F(ChromiumAddressTest, TextTypedInTheAddressFieldIsNotThePageShown) {
  Browser browser(page_url(), false);
  auto window = page_window(browser.pid());
  ASSERT_TRUE(window) << "Chromium showed no window with the test page";
  set_active(*window);
  ASSERT_TRUE(eventually(
      [&] {
        return collectors::capture_browser_url(*windows_probe_, fields_, true, addresses_)
            .has_value();
      },
      std::chrono::seconds(30)))
      << "the address field never appeared on the accessibility bus";
  auto shown = windows_probe_->foreground_window();
  ASSERT_TRUE(shown);
  const std::string typed = "my-divorce-lawyer.example/consult";
  // The first field outside the page, as the probe reads it.
  auto address_field = [&]() -> std::optional<AddressCandidate> {
    auto frame = fields_.frame(*shown, true);
    if (!frame || frame->fields.empty()) return {};
    return frame->fields.front();
  };
  auto field_is = [&](std::string_view text, bool being_edited) {
    auto field = address_field();
    return field && field->text.starts_with(text) && field->being_edited == being_edited;
  };
  // The page shown is read through the memory of what the field held before, and not without.
  const collectors::WebInfo page{"127.0.0.1", shown->title,
                                 "https://127.0.0.1:" + std::to_string(port_)};
  auto expect_the_page_shown = [&] {
    EXPECT_EQ(collectors::capture_browser_url(*windows_probe_, fields_, true, addresses_), page);
    collectors::AddressMemory nothing_read_before;
    EXPECT_EQ(collectors::capture_browser_url(*windows_probe_, fields_, true, nothing_read_before),
              std::nullopt);
  };
  press({XK_Control_L}, XK_l);
  ASSERT_TRUE(eventually([&] { return field_is("", true); }))
      << "the address field did not take the focus";
  type(typed);
  ASSERT_TRUE(eventually([&] { return field_is(typed, true); }))
      << (address_field() ? address_field()->text : "no field");
  expect_the_page_shown();

  // A click into the page: the typed text stays in the field, which no longer has the focus.
  move_pointer(300, 400);
  click(1);
  ASSERT_TRUE(eventually([&] { return field_is(typed, false); }));
  expect_the_page_shown();

  // Another page of the same site typed and left in the field is not the page shown either.
  const std::string same_site = "127.0.0.1:" + std::to_string(port_) + "/another-matter";
  press({XK_Control_L}, XK_l);
  ASSERT_TRUE(eventually([&] { return field_is("", true); }));
  type(same_site);
  ASSERT_TRUE(eventually([&] { return field_is(same_site, true); }));
  click(1);
  ASSERT_TRUE(eventually([&] { return field_is(same_site, false); }))
      << (address_field() ? address_field()->text : "no field");
  expect_the_page_shown();
}

// Chromium in a pid namespace of its own (bwrap, as sandboxed browsers run) showing an app window
// with a class of its own, as a web app is given its own taskbar entry: the window's instance is
// made from the page's address, its class is the one given, its pid the namespace's. The X
// server names its real process, so the window is the browser's and its page is read.
TEST_F(ChromiumAddressTest, AnAppWindowWithAClassOfItsOwnInAPidNamespaceIsTheBrowsers) {
  auto sandbox = bwrap_pid_namespace();
  if (!sandbox) GTEST_SKIP() << "bwrap cannot make a pid namespace here";
  Browser browser(app_window_on_bank(port_), false, nullptr, *sandbox, {"--class=Notes"});
  auto window = page_window(0);
  ASSERT_TRUE(window) << "the sandboxed Chromium showed no app window";
  set_active(*window);
  auto shown = windows_probe_->foreground_window();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->app, "bank.localhost__index.html");
  EXPECT_EQ(shown->window_class, "Notes");
  EXPECT_EQ(shown->app_source, AppSource::WindowClass);
  EXPECT_EQ(shown->maker_app, "chromium");
  collectors::judge_window(*shown);
  EXPECT_EQ(shown->app, "chromium");
  EXPECT_EQ(shown->app_source, AppSource::Process);
  auto page = page_read(false, std::chrono::seconds(30));
  ASSERT_TRUE(page) << "the app window's page was never read";
  EXPECT_EQ(page->domain, "bank.localhost");
}

// The real collector over an app window on a site a domain rule excludes, in a pid namespace of
// its own and outside any, with the browser's class and with one of its own: from its first
// sample on (its address not read yet, its pid not said yet), no title of it is recorded, nothing
// it shows is photographed, and no page is stored.
TEST_F(ChromiumAddressTest, AnAppWindowOnAnExcludedSiteIsNeverRecordedByItsTitle) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::string>> wrapper;
  };
  const std::vector<Case> cases = {{"in a pid namespace", bwrap_pid_namespace()},
                                   {"outside any", std::vector<std::string>{}}};
  for (const auto& c : cases) {
    for (const char* klass : {"", "--class=Notes"}) {
      SCOPED_TRACE(klass);
      SCOPED_TRACE(c.what);
      if (!c.wrapper) continue;  // bwrap cannot make a pid namespace here
      km::testing::RealCollector collector;
      collector.set("screenshot_enabled", "true");
      collector.set("screenshot_interval", "5");
      collector.set("screenshot_scope", "active_window");
      collector.set("web_capture_url_path", "true");
      collector.set("exclude_rules",
                    R"([{"field":"domain","match_type":"contains","value":"bank.localhost"}])");
      auto deps = collector.deps();
      ASSERT_TRUE(deps.has_value());
      auto task = must(collectors::start_collector(*deps));
      std::vector<std::string> options;
      if (*klass) options.push_back(klass);
      Browser browser(app_window_on_bank(port_), false, nullptr, *c.wrapper, options);
      // The window is put in front as soon as it is there, as a window manager does.
      auto window = page_window(0);
      // Long enough for the page to be read and a screenshot to be due again.
      std::this_thread::sleep_for(std::chrono::seconds(7));
      task.abort();
      ASSERT_TRUE(task.wait_for(km::testing::kEventLimit));
      ASSERT_TRUE(window) << "Chromium showed no app window";
      for (const auto& event : collector.events("kestrowmark-window_XVFB")) {
        EXPECT_EQ(event.data.find(kPageTitle), std::string::npos) << event.data;
        EXPECT_EQ(event.data.find("bank"), std::string::npos) << event.data;
      }
      EXPECT_TRUE(collector.events("kestrowmark-web_XVFB").empty());
      EXPECT_TRUE(collector.screenshots().empty());
    }
  }
}

// A private window opened beside a normal one on the same page (Ctrl+Shift+N): one browser
// process, two frames, and X titles that do not tell the windows apart.
TEST_F(ChromiumAddressTest, APrivateWindowBesideANormalOneOnTheSamePageStaysUnread) {
  Browser normal(page_url(), false);
  auto normal_window = page_window(normal.pid());
  ASSERT_TRUE(normal_window) << "Chromium showed no window with the test page";
  Browser opener(page_url(), true, &normal);
  auto private_window = page_window(normal.pid(), *normal_window);
  ASSERT_TRUE(private_window) << "the running Chromium opened no private window";
  set_active(*private_window);
  auto shown = windows_probe_->foreground_window();
  ASSERT_TRUE(shown);
  collectors::WindowPrivacyMemory memory;
  EXPECT_TRUE(eventually(
      [&] { return memory.judge(*shown, fields_) == collectors::WindowPrivacy::Private; },
      std::chrono::seconds(30)))
      << "the private window was taken for the normal one: " << shown->title;
  EXPECT_EQ(collectors::capture_browser_url(*windows_probe_, fields_, true, addresses_),
            std::nullopt);

  // A browser that stops answering the accessibility bus: the window keeps its answer.
  ASSERT_EQ(kill(normal.pid(), SIGSTOP), 0);
  auto unknown = collectors::browser_window_privacy(*shown, fields_);
  auto kept = memory.judge(*shown, fields_);
  auto page = collectors::capture_browser_url(*windows_probe_, fields_, true, addresses_);
  kill(normal.pid(), SIGCONT);
  EXPECT_EQ(unknown, collectors::WindowPrivacy::Unknown);
  EXPECT_EQ(kept, collectors::WindowPrivacy::Private);
  EXPECT_EQ(page, std::nullopt);
}

// Two tabs of one window, a news page and a bank page, on two sites.
class TwoTabsTest : public ChromiumAddressTest {
 protected:
  void SetUp() override {
    ChromiumAddressTest::SetUp();
    if (!display_) return;
    std::string port = std::to_string(port_);
    browser_.emplace("http://news.localhost:" + port + "/news", false, nullptr,
                     std::vector<std::string>{},
                     std::vector<std::string>{"http://bank.localhost:" + port + "/bank",
                                              "--window-position=0,0", "--window-size=1000,700"});
    auto window = page_window(browser_->pid(), 0, "News");
    ASSERT_TRUE(window) << "Chromium showed no window with the news page";
    window_ = *window;
    set_active(window_);
    // Both pages loaded: the bank's tab is named by its page.
    ASSERT_TRUE(eventually(
        [&] {
          auto shown = windows_probe_->foreground_window();
          auto frame = shown ? fields_.frame(*shown, true) : std::nullopt;
          return frame && !frame->documents.empty();
        },
        std::chrono::seconds(30)));
  }
  std::optional<Browser> browser_;
  Window window_ = 0;
};

// Ctrl+Tab back and forth while the page is read: every page read is the one the title names,
// never the other tab's (the title changes before the address field and the documents do).
TEST_F(TwoTabsTest, ATabSwitchNeverGivesThePageOfTheOtherTab) {
  std::atomic<bool> done = false;
  std::thread switcher([&] {
    Display* display = XOpenDisplay(nullptr);
    auto key = [&](KeySym sym, bool down) {
      XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, 0);
    };
    for (int i = 0; i < 30; ++i) {
      key(XK_Control_L, true);
      key(XK_Tab, true);
      key(XK_Tab, false);
      key(XK_Control_L, false);
      XSync(display, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(200 + (i * 53) % 400));
    }
    XCloseDisplay(display);
    done = true;
  });
  int pages = 0;
  while (!done) {
    auto page = collectors::capture_browser_url(*windows_probe_, fields_, false, addresses_);
    if (!page) continue;
    ++pages;
    EXPECT_EQ(page->domain, page->title.starts_with("News") ? "news.localhost" : "bank.localhost")
        << page->title;
  }
  switcher.join();
  // Once the switching stops, the page is read again.
  auto page = page_read(false, std::chrono::seconds(10));
  ASSERT_TRUE(page) << pages << " pages read while switching";
  EXPECT_EQ(page->domain, page->title.starts_with("News") ? "news.localhost" : "bank.localhost");
}

// The pointer resting on the other tab: Chromium draws its hover card (its title, address and a
// preview) inside the window, which the accessibility tree shows while it is shown.
TEST_F(TwoTabsTest, AHoverCardOfATabIsSeenInTheAccessibilityTree) {
  auto shown = windows_probe_->foreground_window();
  ASSERT_TRUE(shown);
  auto card = [&] {
    auto frame = fields_.frame(*shown, false);
    return frame && frame->card_shown;
  };
  move_pointer(20, 400);
  EXPECT_TRUE(eventually([&] { return !card(); }));
  // The second tab lies right of the first, in the tab strip at the top.
  for (int x : {300, 330, 360}) {
    move_pointer(x, 15);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(eventually(card, std::chrono::seconds(10))) << "no hover card was seen";
  move_pointer(20, 400);
  EXPECT_TRUE(eventually([&] { return !card(); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace km::platform
