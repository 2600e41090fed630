#include "collectors/browser.h"

#include <gtest/gtest.h>

#include "platform/fake/address_probe.h"
#include "platform/fake/window_probe.h"

namespace km::collectors {
namespace {

struct Case {
  const char* input;
  const char* expected;  // nullptr: none
};

void expect_cases(const std::vector<Case>& cases,
                  std::optional<std::string> (*fn)(std::string_view)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = fn(c.input);
    if (c.expected) {
      EXPECT_EQ(result, std::optional<std::string>(c.expected));
    } else {
      EXPECT_EQ(result, std::nullopt);
    }
  }
}

TEST(NormalizeUrl, AcceptsPagesAndRefusesTypedWords) {
  expect_cases(
      {
          {"example.com", "https://example.com"},
          {"  Example.com/Path\t", "https://Example.com/Path"},
          {"\u3000example.com\u3000", "https://example.com"},
          {"HTTP://Example.COM/Keep", "HTTP://Example.COM/Keep"},
          {"ftp://files.example.org/x", "ftp://files.example.org/x"},
          {"localhost:3000", "https://localhost:3000"},
          {"127.0.0.1:8765", "https://127.0.0.1:8765"},
          {"192.168.0.1", "https://192.168.0.1"},
          {"[::1]:8080", "https://[::1]:8080"},
          {"http://[::1]/", "http://[::1]/"},
          {"münchen.de", "https://münchen.de"},
          {"hello", nullptr},
          {"hello world", nullptr},
          {"[::1]", nullptr},
          {"localhost", nullptr},
          {"", nullptr},
          {"   ", nullptr},
          {"example.com:99999", nullptr},
          {"file:///etc/passwd", nullptr},
          {"chrome://settings", nullptr},
          {"  About:blank", nullptr},
          {"VIEW-SOURCE:https://a.com", nullptr},
      },
      normalize_url);
}

TEST(NormalizeUrl, DropsQueryFragmentAndUserInformation) {
  expect_cases(
      {
          {"example.com/search?q=secret#frag", "https://example.com/search"},
          {"HTTPS://Example.COM/A?b", "https://example.com/A"},
          {"example.com/#top", "https://example.com/"},
          {"example.com/a b?x", "https://example.com/a%20b"},
          {"http://example.com/a/../b/./c?q", "http://example.com/b/c"},
          {"http://0x7f.1/?a", "http://127.0.0.1/"},
          {"münchen.de/?q=1", "https://xn--mnchen-3ya.de/"},
          {"\u2603.net/?q=1", "https://xn--n3h.net/"},
          {"http://[0:0::1]/?x", "http://[::1]/"},
          {"user:pw@example.com/a", "https://example.com/a"},
          {"https://user:pw@example.com", "https://example.com/"},
          {"https://user@example.com/x?y#z", "https://example.com/x"},
      },
      normalize_url);
}

TEST(ExtractDomain, GivesTheRegistrableDomain) {
  expect_cases(
      {
          {"https://www.example.co.uk/x", "example.co.uk"},
          {"https://a.b.example.com", "example.com"},
          {"https://WWW.Example.COM/Path", "example.com"},
          {"https://example.com.", "example.com"},
          {"https://www.example.com../", "example.com"},
          {"https://user:pw@sub.example.org", "example.org"},
          {"https://co.uk", "co.uk"},
          {"https://münchen.de", "xn--mnchen-3ya.de"},
          {"https://www.xn--mnchen-3ya.de", "xn--mnchen-3ya.de"},
          {"https://\u2603.net/", "xn--n3h.net"},
          {"https://%e2%98%83", "xn--n3h"},
          {"https://xn--i-7iq.ws/", "xn--i-7iq.ws"},
          {"https://localhost:3000", "localhost"},
          {"https://intranet./", "intranet"},
          {"https://127.0.0.1:8765", "127.0.0.1"},
          {"https://10.1.2.3.", "10.1.2.3"},
          {"http://[::1]:8080/", "[::1]"},
          {"https://example.com/?q=1#x", "example.com"},
          {"https://.../", nullptr},
          {"file://server/share", nullptr},
          {"chrome://settings", nullptr},
          {"not a url", nullptr},
          {"", nullptr},
      },
      extract_domain);
}

TEST(PrivateWindow, FindsEveryMarkerInAnyCase) {
  const char* markers[] = {"InPrivate",
                           "INCOGNITO",
                           "INCÓGNITO",
                           "Inkognito",
                           "Private Browsing",
                           "NAVIGATION PRIVÉE",
                           "Navigazione Privata",
                           "NAVEGACIÓN PRIVADA",
                           "NAVEGAÇÃO PRIVADA",
                           "NAVEGAÇÃO ANÔNIMA",
                           "Navegação Anónima",
                           "シークレット",
                           "시크릿",
                           "프라이빗",
                           "无痕",
                           "無痕",
                           "隐身"};
  for (const char* marker : markers) {
    SCOPED_TRACE(marker);
    EXPECT_TRUE(is_private_window(std::string("New Tab - ") + marker + " - Chromium"));
    EXPECT_TRUE(is_private_window(marker));
  }
  for (const char* title : {"", "Example Domain - Chromium", "Incognita - a novel",
                            "Private browser review", "Navegação rápida", "シーク"}) {
    SCOPED_TRACE(title);
    EXPECT_FALSE(is_private_window(title));
  }
}

TEST(InternalPage, MatchesPrefixesAfterTrimmingInAnyCase) {
  for (const char* text :
       {"chrome://settings", "  CHROME://settings", "about:blank", "Edge://flags", "brave://x",
        "vivaldi://about", "DevTools://devtools/x", "chrome-extension://abc/p.html",
        "view-source:https://a.com", "\u3000about:blank\u00a0"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(is_internal_page(text));
  }
  for (const char* text : {"https://chrome.com", "aboutus.com", "chrome:/x", "x about:blank", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_internal_page(text));
  }
}

TEST(SupportedBrowser, ComparesExecutableNamesExactly) {
  for (const char* app :
       {"chrome", "Chromium", "chromium-browser", "MSEDGE", "brave", "vivaldi-bin"}) {
    EXPECT_TRUE(is_supported_browser(app)) << app;
  }
  for (const char* app : {"chrome.exe", "firefox", "vivaldi", "chromium-browser2", ""}) {
    EXPECT_FALSE(is_supported_browser(app)) << app;
  }
}

class CaptureBrowserUrl : public ::testing::Test {
 protected:
  void show(std::string app, std::string title) {
    windows_.set_window(platform::ForegroundWindow{std::move(app), std::move(title), 42, 7});
  }
  platform::fake::FakeWindowProbe windows_;
  platform::fake::FakeAddressFieldProbe fields_;
  AddressMemory memory_;
};

TEST_F(CaptureBrowserUrl, TakesTheFirstToolbarFieldHoldingAnAddress) {
  show("chromium", "Issues - Chromium");
  fields_.set_fields({{"evil.example.com", true},
                      {"search words", false},
                      {"github.com/org/repo/issues?q=is%3Aopen", false},
                      {"later.example.org", false}},
                     "Issues - Chromium");
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_),
            (WebInfo{"github.com", "Issues - Chromium", "https://github.com/org/repo/issues"}));
  EXPECT_EQ(capture_browser_url(windows_, fields_, false, memory_),
            (WebInfo{"github.com", "Issues - Chromium", std::nullopt}));
}

TEST_F(CaptureBrowserUrl, ReadsNothingOfOtherProgramsAndPrivateWindows) {
  fields_.set_fields({{"example.com", false}});
  show("firefox", "Example");
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
  show("chrome", "Example - Google Chrome (Incognito)");
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
  EXPECT_EQ(fields_.reads(), 0);
  windows_.set_window(std::nullopt);
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
}

TEST_F(CaptureBrowserUrl, APrivateFrameNameHidesTheWindowWhoseTitleDoesNotTell) {
  show("chromium", "Example - Chromium");
  fields_.set_fields({{"example.com", false}}, "Example - Chromium (Incognito)");
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
  platform::ForegroundWindow shown{"chromium", "Example - Chromium", 42, 7};
  EXPECT_EQ(browser_window_privacy(shown, fields_), WindowPrivacy::Private);
  EXPECT_EQ(browser_window_privacy({"chrome", "x - Incognito", 1, 1}, fields_),
            WindowPrivacy::Private);
  // Other programs' titles are theirs: a text editor showing "incognito.txt" is recorded.
  EXPECT_EQ(browser_window_privacy({"gedit", "incognito.txt", 1, 1}, fields_),
            WindowPrivacy::Public);
}

TEST_F(CaptureBrowserUrl, PrivacyFailsClosedWhenTheFrameIsMissingOrShared) {
  // The same page in a normal and a private window: both frames could be the window in front.
  struct Case {
    const char* what;
    std::optional<platform::BrowserFrame> frame;
    WindowPrivacy privacy;
    bool page_read;
  };
  const std::vector<Case> cases = {
      {"its own frame", platform::BrowserFrame{"Example - Chromium", {{"example.com", false}}, {}},
       WindowPrivacy::Public, true},
      {"a private rival",
       platform::BrowserFrame{
           "Example - Chromium", {{"example.com", false}}, {"Example - Chromium (Incognito)"}},
       WindowPrivacy::Private, false},
      {"a normal rival, whose page may be the one read",
       platform::BrowserFrame{
           "Example - Chromium", {{"example.com", false}}, {"Example - Chromium"}},
       WindowPrivacy::Public, false},
      {"no frame (no accessibility tree, or a browser that does not answer)", std::nullopt,
       WindowPrivacy::Unknown, false},
  };
  show("chromium", "Example - Chromium");
  platform::ForegroundWindow shown{"chromium", "Example - Chromium", 42, 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fields_.set_frame(c.frame);
    EXPECT_EQ(browser_window_privacy(shown, fields_), c.privacy);
    EXPECT_EQ(capture_browser_url(windows_, fields_, false, memory_).has_value(), c.page_read);
  }
}

// A sandboxed or remote program is named by its window's class, which the program chose: a name
// that may be a browser's makes its privacy unknown without asking for a frame, and no page is
// read; other names are recorded as any program's.
TEST_F(CaptureBrowserUrl, AWindowNamedByItsClassIsNeverReadAsABrowser) {
  fields_.set_fields({{"example.com", false}}, "Example - Chromium");
  for (const char* app :
       {"chromium", "Chromium", "google-chrome", "chromium-browser (/home/u/work)", "brave-browser",
        "microsoft-edge", "vivaldi-stable", "chrome"}) {
    SCOPED_TRACE(app);
    platform::ForegroundWindow shown{app, "Example - Chromium", 0, 7,
                                     platform::AppSource::WindowClass};
    EXPECT_EQ(browser_window_privacy(shown, fields_), WindowPrivacy::Unknown);
    WindowPrivacyMemory memory;
    EXPECT_EQ(memory.judge(shown, fields_), WindowPrivacy::Unknown);
    windows_.set_window(shown);
    EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
  }
  for (const char* app : {"xterm", "firefox", ""}) {
    SCOPED_TRACE(app);
    platform::ForegroundWindow shown{app, "Example - Chromium", 0, 7,
                                     platform::AppSource::WindowClass};
    EXPECT_EQ(browser_window_privacy(shown, fields_), WindowPrivacy::Public);
  }
  // An app window of a sandboxed browser: its instance is made from its page's address, its
  // class is the browser's. It is judged, and named, by its class.
  platform::ForegroundWindow app_window{
      "bank.example__index.html", "Bank", 0, 7, platform::AppSource::WindowClass,
      "Chromium-browser"};
  EXPECT_EQ(browser_window_privacy(app_window, fields_), WindowPrivacy::Unknown);
  windows_.set_window(app_window);
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
  judge_window(app_window);
  EXPECT_EQ(app_window.app, "Chromium-browser");
  platform::ForegroundWindow terminal{
      "xterm", "Example - Chromium", 0, 7, platform::AppSource::WindowClass, "XTerm"};
  judge_window(terminal);
  EXPECT_EQ(terminal.app, "xterm");
  EXPECT_EQ(fields_.reads(), 0);
}

// The profile folder a browser puts in its class is a file path, which no record holds.
TEST(JudgeWindow, ANameByClassKeepsNoProfileFolder) {
  struct Case {
    const char* app;
    const char* klass;
    const char* named;
  };
  const std::vector<Case> cases = {
      {"chromium-browser (/home/u/work)", "Chromium-browser", "chromium-browser"},
      {"google-chrome (/tmp/a (b))", "Google-chrome", "google-chrome"},
      {"bank.example__a2", "Chromium-browser (/home/u/work)", "Chromium-browser"},
      {"notes (draft)", "Notes", "notes (draft)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    platform::ForegroundWindow window{c.app, "", 0, 7, platform::AppSource::WindowClass, c.klass};
    judge_window(window);
    EXPECT_EQ(window.app, c.named);
  }
}

// A known process is a browser by its executable alone: a program whose class merely holds a
// browser's name keeps its title and is never read, a distribution's build of a browser is read.
TEST_F(CaptureBrowserUrl, AKnownProcessIsABrowserByItsExecutable) {
  fields_.set_fields({{"mail.example.com", false}}, "Mail - Chromium");
  struct Case {
    const char* app;
    const char* klass;
    bool browser;
  };
  const std::vector<Case> cases = {
      {"chromium-browser", "Chromium-browser", true},
      {"chromaprint-gui", "Chromaprint", false},
      {"electron-notes", "chromium-app", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    platform::ForegroundWindow shown{
        c.app, "Mail - Chromium", 42, 7, platform::AppSource::Process, c.klass, 42, c.app};
    windows_.set_window(shown);
    const int reads = fields_.reads();
    EXPECT_EQ(may_be_browser(shown), c.browser);
    EXPECT_EQ(is_readable_browser(shown), c.browser);
    EXPECT_EQ(browser_window_privacy(shown, fields_), WindowPrivacy::Public);
    EXPECT_EQ(capture_browser_url(windows_, fields_, false, memory_).has_value(), c.browser);
    EXPECT_EQ(fields_.reads() > reads, c.browser);
    judge_window(shown);
    EXPECT_EQ(shown.app, c.app) << "a process is named by its executable";
  }
}

// The process the system names as a window's maker decides what the window is: a browser's app
// window with a class of its own in a pid namespace of its own is the browser's, and its page is
// read; an ordinary program there stays named by its class.
TEST_F(CaptureBrowserUrl, AWindowIsTheBrowsersWhoseProcessMadeIt) {
  platform::ForegroundWindow notes{
      "bank.example__a2", "Bank", 0, 7, platform::AppSource::WindowClass, "Notes", 4242,
      "chromium"};
  windows_.set_window(notes);
  fields_.set_fields({{"bank.example/a2", false}}, "Bank");
  platform::ForegroundWindow judged = notes;
  judge_window(judged);
  EXPECT_EQ(judged,
            (platform::ForegroundWindow{"chromium", "Bank", 4242, 7, platform::AppSource::Process,
                                        "Notes", 4242, "chromium"}));
  EXPECT_EQ(browser_window_privacy(judged, fields_), WindowPrivacy::Public);
  EXPECT_EQ(capture_browser_url(windows_, fields_, false, memory_),
            (WebInfo{"bank.example", "Bank", std::nullopt}));
  fields_.set_fields({{"bank.example/a2", false}}, "Bank - Chromium (Incognito)");
  EXPECT_EQ(browser_window_privacy(judged, fields_), WindowPrivacy::Private);

  platform::ForegroundWindow shell{
      "xterm", "root@host: plans", 0, 8, platform::AppSource::WindowClass, "XTerm", 4343, "xterm"};
  judged = shell;
  judge_window(judged);
  EXPECT_EQ(judged, shell);
  EXPECT_EQ(browser_window_privacy(judged, fields_), WindowPrivacy::Public);
}

// A tab switch while the page is read: the title read before is the old tab's, the page read the
// new tab's. The page is not known then, nor kept for the window.
TEST_F(CaptureBrowserUrl, ATitleThatChangesWhileThePageIsReadLeavesThePageUnknown) {
  show("chromium", "Bank account balance - Chromium");
  fields_.set_fields({{"bank.example/account", false}}, "Bank account balance - Chromium");
  fields_.during_field_reads([&] {
    show("chromium", "News - Chromium");
    fields_.set_fields({{"news.example.org/today", false}}, "News - Chromium");
  });
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
  // The field being edited now: the page read in the switch was not kept for the window.
  fields_.during_field_reads({});
  fields_.type_in_address_field("bank.example");
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
  fields_.set_fields({{"news.example.org/today", false}}, "News - Chromium");
  EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_),
            (WebInfo{"example.org", "News - Chromium", "https://news.example.org/today"}));
}

// Just after a tab switch the title and the frame's name are the new tab's, while the address
// field and the document are still the old tab's, as real Chromium shows: the page is not known
// until the document's title is the window's. A frame not named by the title is of another
// moment too.
TEST_F(CaptureBrowserUrl, AFieldAndDocumentOfTheTabBeforeAreNotThePageOfTheTitle) {
  show("chromium", "News - Chromium");
  platform::BrowserFrame frame{"News - Chromium", {{"bank.example/account", false}}, {}};
  frame.documents = {"https://bank.example/account"};
  frame.document_titles = {"Bank account balance"};
  fields_.set_frame(frame);
  EXPECT_EQ(capture_browser_url(windows_, fields_, false, memory_), std::nullopt);
  frame.name = "Bank account balance - Chromium";
  frame.document_titles = {"News"};
  fields_.set_frame(frame);
  EXPECT_EQ(capture_browser_url(windows_, fields_, false, memory_), std::nullopt);
  frame = {"News - Chromium", {{"news.example.org/today", false}}, {}};
  frame.documents = {"https://news.example.org/today", "chrome-extension://x/popup.html"};
  frame.document_titles = {"", "News"};
  fields_.set_frame(frame);
  EXPECT_EQ(capture_browser_url(windows_, fields_, false, memory_),
            (WebInfo{"example.org", "News - Chromium", std::nullopt}));
}

// What the user types into the address field is never the page: while the field has the focus,
// and after it lost it with the typed text left in it (the field then names none of the
// documents shown), the address last read from the untouched field stands for the page, as long
// as the window still shows the page it was read with.
TEST_F(CaptureBrowserUrl, AnAddressFieldBeingEditedGivesTheAddressReadBefore) {
  const WebInfo news{"example.org", "News - Chromium", "https://news.example.org/today"};
  auto shown = [&](const char* title, uint64_t handle = 7) {
    windows_.set_window(platform::ForegroundWindow{"chromium", title, 42, handle});
  };
  auto read = [&] { return capture_browser_url(windows_, fields_, true, memory_); };
  shown("News - Chromium");
  fields_.set_fields({{"news.example.org/today", false}}, "News - Chromium");
  fields_.set_documents({"https://news.example.org/today"});
  EXPECT_EQ(read(), news);
  fields_.type_in_address_field("my-divorce-lawyer.example/consult");
  EXPECT_EQ(read(), news) << "focused, typed text";
  fields_.type_in_address_field("news.example.org/today");
  EXPECT_EQ(read(), news) << "focused, the page's own address";
  fields_.type_in_address_field("my-divorce-lawyer.example/consult");
  fields_.leave_address_field();
  EXPECT_EQ(read(), news) << "typed text left in the field";
  fields_.type_in_address_field("news.example.org/another-matter");
  fields_.leave_address_field();
  EXPECT_EQ(read(), news) << "another page of the same site typed and left";
  fields_.type_in_address_field("http://www.news.example.org/today/");
  fields_.leave_address_field();
  EXPECT_EQ(read(),
            (WebInfo{"example.org", "News - Chromium", "http://www.news.example.org/today/"}))
      << "the page's own address written out in full";
  fields_.type_in_address_field("news.example.org/today");
  fields_.leave_address_field();
  EXPECT_EQ(read(), news);
  fields_.set_documents({"chrome://omnibox-popup.top-chrome/"});
  EXPECT_EQ(read(), news) << "only the browser's own documents shown";
  shown("News - Chromium", 8);
  EXPECT_EQ(read(), std::nullopt) << "another window was never read";
  shown("Consult - Chromium");
  EXPECT_EQ(read(), std::nullopt) << "the title changed: another page is shown";

  // Without documents read, an unfocused field is taken as it is.
  shown("Lawyer - Chromium");
  fields_.set_fields({{"my-divorce-lawyer.example/consult", false}}, "Lawyer - Chromium");
  EXPECT_EQ(read(), (WebInfo{"my-divorce-lawyer.example", "Lawyer - Chromium",
                             "https://my-divorce-lawyer.example/consult"}));
  fields_.set_documents({"https://www.my-divorce-lawyer.example/consult"});
  EXPECT_EQ(read()->domain, "my-divorce-lawyer.example") << "the same site by another host";
  // An untouched field without an address forgets the one kept.
  fields_.set_fields({{"chrome://newtab", false}}, "Lawyer - Chromium");
  EXPECT_EQ(read(), std::nullopt);
  fields_.type_in_address_field("my-divorce-lawyer.example");
  EXPECT_EQ(read(), std::nullopt);
}

TEST(WindowPrivacyMemory, AWindowWhoseFrameIsLostKeepsItsLastAnswer) {
  platform::fake::FakeAddressFieldProbe fields;
  WindowPrivacyMemory memory;
  platform::ForegroundWindow secret{"chromium", "Mail - Chromium", 42, 7};
  platform::ForegroundWindow normal{"chromium", "Docs - Chromium", 42, 8};
  platform::ForegroundWindow unnamed{"chromium", "Docs - Chromium", 42, 0};
  fields.set_fields({}, "Mail - Chromium (Incognito)");
  EXPECT_EQ(memory.judge(secret, fields), WindowPrivacy::Private);
  fields.set_fields({}, "Docs - Chromium");
  EXPECT_EQ(memory.judge(normal, fields), WindowPrivacy::Public);
  EXPECT_EQ(memory.judge(unnamed, fields), WindowPrivacy::Public);

  fields.set_frame(std::nullopt);  // the browser stopped answering
  EXPECT_EQ(memory.judge(secret, fields), WindowPrivacy::Private);
  EXPECT_EQ(memory.judge(normal, fields), WindowPrivacy::Public);
  EXPECT_EQ(memory.judge(unnamed, fields), WindowPrivacy::Unknown) << "no handle, no memory";
  EXPECT_EQ(memory.judge({"chromium", "New - Chromium", 42, 9}, fields), WindowPrivacy::Unknown)
      << "never answered for";
  EXPECT_EQ(memory.judge({"chromium", "Mail - Chromium", 43, 7}, fields), WindowPrivacy::Unknown)
      << "the same handle in another process is another window";
}

TEST_F(CaptureBrowserUrl, NoAcceptableFieldGivesNone) {
  show("brave", "Settings - Brave");
  for (auto fields : std::vector<std::vector<platform::AddressCandidate>>{
           {}, {{"brave://settings", false}}, {{"page.example.com", true}}, {{"typed", false}}}) {
    fields_.set_fields(fields);
    EXPECT_EQ(capture_browser_url(windows_, fields_, true, memory_), std::nullopt);
  }
}

}  // namespace
}  // namespace km::collectors
