// Which pages the window may show, and which pages may call the back end.
//
// The window stays on the application's own pages: the embedded page on its private origin and
// the asset protocol. Loopback pages (the development server) are allowed only in a development
// build, so a local web page can never be shown in the window, nor call its commands.
//
// Pure functions; callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include "app/app_config.h"

namespace km::page {

// Who sent a call: the label of the window and the address of the page shown in it.
struct CallOrigin {
  std::string window_label;
  std::string page_url;
};

// The rule of the navigation guard, for the address the web view is about to load:
// - with a host: the private page host under the page scheme, the private asset host under the
//   asset scheme, and, in a development build only, "localhost" and "127.0.0.1" on any scheme
//   and port;
// - without a host: only the page scheme.
// Everything else, including a text that is not a URL, is refused.
bool allow_navigation(std::string_view url, bool development = app::kDevelopmentBuild);

// The page is the embedded page on its private origin (any path), or, in a development build,
// the development server's origin exactly.
bool is_application_page(std::string_view page_url, bool development = app::kDevelopmentBuild);

}  // namespace km::page
