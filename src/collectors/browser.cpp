#include "collectors/browser.h"

#include <libpsl.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "collectors/url.h"

namespace km::collectors {
namespace {

constexpr std::array<std::string_view, 6> kSupportedBrowsers = {
    "chrome", "chromium", "chromium-browser", "msedge", "brave", "vivaldi-bin"};

// The parts of the supported browsers' window classes.
constexpr std::array<std::string_view, 5> kBrowserClassParts = {"chrom", "msedge", "microsoft-edge",
                                                                "brave", "vivaldi"};

constexpr std::array<std::string_view, 17> kPrivateMarkers = {"inprivate",
                                                              "incognito",
                                                              "incógnito",
                                                              "inkognito",
                                                              "private browsing",
                                                              "navigation privée",
                                                              "navigazione privata",
                                                              "navegación privada",
                                                              "navegação privada",
                                                              "navegação anônima",
                                                              "navegação anónima",
                                                              "シークレット",
                                                              "시크릿",
                                                              "프라이빗",
                                                              "无痕",
                                                              "無痕",
                                                              "隐身"};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return out;
}

// Trims Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

const psl_ctx_t* suffix_list() {
  // The list compiled into libpsl, else the system's copy of the public suffix list.
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* builtin = psl_builtin();
    return builtin ? builtin : psl_latest(nullptr);
  }();
  return list;
}

}  // namespace

bool is_supported_browser(std::string_view app) {
  auto lower = ascii_lower(app);
  return std::find(kSupportedBrowsers.begin(), kSupportedBrowsers.end(), lower) !=
         kSupportedBrowsers.end();
}

bool may_name_browser(std::string_view window_class) {
  auto lower = ascii_lower(window_class);
  return std::any_of(kBrowserClassParts.begin(), kBrowserClassParts.end(),
                     [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

bool may_be_browser(const platform::ForegroundWindow& window) {
  if (window.app_source == platform::AppSource::Process) return is_supported_browser(window.app);
  return may_name_browser(window.window_class) || may_name_browser(window.app);
}

bool is_readable_browser(const platform::ForegroundWindow& window) {
  return window.app_source == platform::AppSource::Process && is_supported_browser(window.app);
}

void judge_window(platform::ForegroundWindow& window) {
  using platform::AppSource;
  if (window.maker_pid > 0 && is_supported_browser(window.maker_app)) {
    window.app = window.maker_app;
    window.pid = window.maker_pid;
    window.app_source = AppSource::Process;
    return;
  }
  if (window.app_source != AppSource::WindowClass) return;
  if (may_name_browser(window.window_class) && !may_name_browser(window.app)) {
    window.app = window.window_class;
  }
  // Chromium names a profile folder of the user's own in its class: "name (/the/folder)".
  if (auto open = window.app.find(" ("); open != std::string::npos && window.app.ends_with(')') &&
                                         window.app.find('/', open) != std::string::npos) {
    window.app.erase(open);
  }
}

std::optional<platform::ForegroundWindow> judged_foreground_window(platform::WindowProbe& windows) {
  auto window = windows.foreground_window();
  if (window) judge_window(*window);
  return window;
}

bool is_private_window(std::string_view title) {
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  return std::any_of(kPrivateMarkers.begin(), kPrivateMarkers.end(), [&](std::string_view marker) {
    return lower.find(marker) != std::string::npos;
  });
}

std::optional<std::string> extract_domain(std::string_view address) {
  auto trimmed = trim_white_space(address);
  if (trimmed.empty() || is_internal_page(trimmed)) return std::nullopt;
  auto url = parse_url(trimmed);
  if (!url || !url->host) return std::nullopt;
  std::string host = *url->host;
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return std::nullopt;
  host = ascii_lower(host);
  if (url->scheme == "file") return std::nullopt;
  if (url->host_kind == HostKind::Ipv4 || url->host_kind == HostKind::Ipv6 ||
      host.find('.') == std::string::npos) {
    return host;
  }
  const char* registrable =
      suffix_list() ? psl_registrable_domain(suffix_list(), host.c_str()) : nullptr;
  return registrable ? std::string(registrable) : host;
}

namespace {

bool names_private_frame(const platform::BrowserFrame& frame) {
  return is_private_window(frame.name) ||
         std::any_of(frame.rivals.begin(), frame.rivals.end(),
                     [](const std::string& name) { return is_private_window(name); });
}

// Enough for every window a day brings to the front; past it the answers start again.
constexpr size_t kRememberedWindows = 1024;

}  // namespace

WindowPrivacy browser_window_privacy(const platform::ForegroundWindow& window,
                                     platform::AddressFieldProbe& fields) {
  if (!may_be_browser(window)) return WindowPrivacy::Public;
  // Without its process, a browser's frame cannot be found, nor can its name be trusted.
  if (!is_readable_browser(window)) return WindowPrivacy::Unknown;
  if (is_private_window(window.title)) return WindowPrivacy::Private;
  auto frame = fields.frame(window, false);
  if (!frame) return WindowPrivacy::Unknown;
  return names_private_frame(*frame) ? WindowPrivacy::Private : WindowPrivacy::Public;
}

bool shows_browser_card(const platform::ForegroundWindow& window,
                        platform::AddressFieldProbe& fields) {
  if (!is_readable_browser(window)) return false;
  auto frame = fields.frame(window, false);
  return !frame || frame->card_shown;
}

WindowPrivacy WindowPrivacyMemory::judge(const platform::ForegroundWindow& window,
                                         platform::AddressFieldProbe& fields) {
  WindowPrivacy answer = browser_window_privacy(window, fields);
  if (window.handle == 0 || !is_readable_browser(window)) return answer;
  std::pair key{window.pid, window.handle};
  if (answer == WindowPrivacy::Unknown) {
    auto known = known_.find(key);
    return known == known_.end() ? answer : known->second;
  }
  if (known_.size() >= kRememberedWindows && !known_.contains(key)) known_.clear();
  known_[key] = answer;
  return answer;
}

std::optional<std::string> AddressMemory::recall(const platform::ForegroundWindow& window) const {
  auto known = known_.find({window.pid, window.handle});
  if (known == known_.end() || known->second.title != window.title) return std::nullopt;
  return known->second.address;
}

void AddressMemory::keep(const platform::ForegroundWindow& window,
                         const std::optional<std::string>& address) {
  if (window.handle == 0) return;
  std::pair key{window.pid, window.handle};
  if (!address) {
    known_.erase(key);
    return;
  }
  if (known_.size() >= kRememberedWindows && !known_.contains(key)) known_.clear();
  known_[key] = Known{window.title, *address};
}

namespace {

// What the window's own fields say of its page.
struct AddressReading {
  std::optional<std::string> address;
  // The field that holds the address is being edited: what it holds is not the page.
  bool edited = false;
};

// The page an address names, as the field and a document are compared: the parser's form
// without scheme, credentials, query and fragment, and without a leading "www." or a closing "/"
// (the field may show the address shortened so).
std::optional<std::string> page_of(std::string_view address) {
  auto normalized = normalize_url(address);
  if (!normalized) return std::nullopt;
  auto parsed = parse_url(*normalized);
  if (!parsed) return std::nullopt;
  std::string page =
      serialize_url(*parsed, {.credentials = false, .query = false, .fragment = false});
  if (auto scheme_end = page.find("://"); scheme_end != std::string::npos) {
    page.erase(0, scheme_end + 3);
  }
  if (page.starts_with("www.")) page.erase(0, 4);
  while (page.ends_with('/')) page.pop_back();
  return page;
}

// The first field outside the documents that holds an address, unless the user is editing it:
// it has the focus, or it names none of the pages the documents show (typed text stays in the
// field when the focus leaves it, also another page of the same site). Fields before it that
// hold no address are passed over.
AddressReading read_address_field(const platform::BrowserFrame& frame) {
  std::vector<std::string> shown;
  for (const auto& document : frame.documents) {
    if (auto page = page_of(document)) shown.push_back(std::move(*page));
  }
  for (const auto& field : frame.fields) {
    if (field.inside_document) continue;
    if (field.being_edited) return {std::nullopt, true};
    auto address = normalize_url(field.text);
    if (!address) continue;
    if (!frame.documents.empty()) {
      auto page = page_of(*address);
      if (!page || std::find(shown.begin(), shown.end(), *page) == shown.end()) {
        return {std::nullopt, true};
      }
    }
    return {std::move(address), false};
  }
  return {};
}

// Whether what was read of the frame shows the page the window's title names. A tab switch changes
// the title and the frame's name first, the address field and the documents after: until then
// they are the other tab's. The frame must be named by the title (as it was chosen), and where
// the documents give their titles, one of them must be in the window's.
bool of_the_titles_moment(const platform::BrowserFrame& frame, const std::string& title) {
  if (frame.name != title && !frame.name.starts_with(title + " (")) return false;
  bool named = false;
  for (const auto& page_title : frame.document_titles) {
    if (page_title.empty()) continue;
    if (title.find(page_title) != std::string::npos) return true;
    named = true;
  }
  return !named;
}

}  // namespace

std::optional<WebInfo> capture_browser_url(platform::WindowProbe& windows,
                                           platform::AddressFieldProbe& fields, bool keep_address,
                                           AddressMemory& memory, bool* behind_title) {
  auto window = judged_foreground_window(windows);
  if (!window || !is_readable_browser(*window)) return std::nullopt;
  if (is_private_window(window->title)) return std::nullopt;
  auto frame = fields.frame(*window, true);
  if (!frame || names_private_frame(*frame) || !frame->rivals.empty()) return std::nullopt;
  auto reading = read_address_field(*frame);
  // The title names the page only when both are of one moment: after a tab switch just before
  // or during the read, what was read may be the other tab's.
  if (!of_the_titles_moment(*frame, window->title) || judged_foreground_window(windows) != window) {
    if (behind_title) *behind_title = true;
    return std::nullopt;
  }
  if (reading.edited) {
    reading.address = memory.recall(*window);
  } else {
    memory.keep(*window, reading.address);
  }
  if (!reading.address) return std::nullopt;
  auto domain = extract_domain(*reading.address);
  if (!domain) return std::nullopt;
  return WebInfo{std::move(*domain), std::move(window->title),
                 keep_address ? std::move(reading.address) : std::nullopt};
}

}  // namespace km::collectors
