// The page shown in the active browser window: which browsers are read, private windows and
// internal pages that never are, and the address forms that are stored (the normalised
// address and its registrable domain).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/page_address.h"
#include "platform/address_probe.h"
#include "platform/window_probe.h"

namespace km::collectors {

struct WebInfo {
  std::string domain;              // registrable domain, lower-case ASCII
  std::string title;               // the browser window's title
  std::optional<std::string> url;  // the normalised address, only when asked for
  bool operator==(const WebInfo&) const = default;
};

// Chromium-family browsers by executable name, compared in ASCII lower case (a distribution's
// build may carry its own name, "chromium-browser").
bool is_supported_browser(std::string_view app);

// A program name a window gives for itself (its class) that may be a Chromium-family browser's:
// such a name is the browser's choice ("chromium", "google-chrome", "brave-browser", with the
// profile folder added for a profile of the user's own), so any name that holds a browser's is
// taken as one. Only for windows whose process is not known: a known process is a browser by its
// executable alone.
bool may_name_browser(std::string_view window_class);

// A window that may be a Chromium-family browser's: by its process's executable, or, where no
// process is known, by its class, which is the browser's own also where the instance is not (a
// sandboxed browser's app window, whose instance is made from its address).
bool may_be_browser(const platform::ForegroundWindow& window);

// A browser's window whose frame and page can be read: one of a process known here whose
// executable is a supported browser's.
bool is_readable_browser(const platform::ForegroundWindow& window);

// The window as the collector judges it, from what the system says of it before what it says of
// itself:
// - a window whose maker the system names as a supported browser's process is that browser's,
//   named and numbered by that process, whatever its class or its own pid say (an app window
//   given a class of its own, a browser in a pid namespace of its own);
// - a window named by its class, whose class is a browser's while its instance is not, is named
//   by the class (the instance of a browser's app window is made from its page's address);
// - a name a window gives for itself keeps no file path: the profile folder a browser adds to
//   its class ("chromium-browser (/home/u/work)") is left out.
void judge_window(platform::ForegroundWindow& window);

// The foreground window, judged (judge_window); none when no window is in front.
std::optional<platform::ForegroundWindow> judged_foreground_window(platform::WindowProbe& windows);

// The title names a private (incognito) window in one of the browsers' languages.
bool is_private_window(std::string_view title);

// The stored form of an address-field text, shared with the data import (model/page_address.h).
using model::is_internal_page;
using model::normalize_url;

// The registrable domain of an address (public suffix plus one label); IP addresses and names
// without a dot are returned as they are; none for file addresses and what does not parse.
std::optional<std::string> extract_domain(std::string_view address);

// What is known of whether a window is a private browser window.
enum class WindowPrivacy {
  Public,
  Private,
  // A supported browser's window whose frame cannot be found (no accessibility tree, a browser
  // that does not answer), or a window that may be a browser's but whose process is not known
  // (a sandboxed or remote program named by its window class): it may be private, so only its
  // program may be recorded.
  Unknown,
};

// A supported browser's private window: by its title, or by the name of its accessible frame
// (or of a frame that could be it as well) where the title does not tell (Chromium on Linux).
WindowPrivacy browser_window_privacy(const platform::ForegroundWindow& window,
                                     platform::AddressFieldProbe& fields);

// A supported browser's window over which the browser draws a card of its own (a tab's hover
// card, which shows another tab's title, address and page), or whose frame cannot be read to
// tell: a picture of it may show what was not judged.
bool shows_browser_card(const platform::ForegroundWindow& window,
                        platform::AddressFieldProbe& fields);

// The last known answer of each window, for the ticks in which its frame cannot be found: a
// private window stays private while its browser stops answering. Windows are told apart by
// their process and handle; one without a handle is judged afresh every time.
class WindowPrivacyMemory {
 public:
  WindowPrivacy judge(const platform::ForegroundWindow& window,
                      platform::AddressFieldProbe& fields);

 private:
  std::map<std::pair<int64_t, uint64_t>, WindowPrivacy> known_;
};

// The address each browser window showed when its address field was last read while nobody
// edited it, for the reads in which the field holds what the user is typing. An address is
// kept with the title it was read under: a window whose title changed since shows another page.
// Windows are told apart by their process and handle; one without a handle has no memory.
class AddressMemory {
 public:
  std::optional<std::string> recall(const platform::ForegroundWindow& window) const;
  // Keeps the address read for the window; none forgets what was kept.
  void keep(const platform::ForegroundWindow& window, const std::optional<std::string>& address);

 private:
  struct Known {
    std::string title;
    std::string address;
  };
  std::map<std::pair<int64_t, uint64_t>, Known> known_;
};

// Reads the foreground browser window's address field. None when the window in front is not a
// supported browser, is or may be private, or shows no acceptable address. A field being edited
// is not the page's address: the address kept in `memory` for the window is taken instead. The
// title and the page must be of one moment: the frame read is named by the title and shows the
// page the title names (where its documents give their titles), and the window read again after
// the page is the same. Otherwise (a tab switch) the page is not known, so none.
// `behind_title`, when given, is set where the page was not taken for not being of the title's
// moment: the browser's tree had not caught up with the window's title yet (it follows a moment
// later), or the title changed during the read.
std::optional<WebInfo> capture_browser_url(platform::WindowProbe& windows,
                                           platform::AddressFieldProbe& fields, bool keep_address,
                                           AddressMemory& memory, bool* behind_title = nullptr);

}  // namespace km::collectors
