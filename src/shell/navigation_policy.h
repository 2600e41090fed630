// What the web view may load: links meant for a new window go to the system's handler, other new
// windows never open, and every navigation of the view itself is put to the program's rule.
//
// Main thread only.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

typedef struct _WebKitWebView WebKitWebView;

namespace km::shell {

class NavigationPolicy {
 public:
  // Decides a navigation of the view itself: true lets it happen. None lets every one happen.
  using Rule = std::function<bool(std::string_view uri)>;

  explicit NavigationPolicy(Rule allow) : allow_(std::move(allow)) {}
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

  // Decides the view's navigations from now on; the policy must outlive the view.
  void attach(WebKitWebView* view);

 private:
  Rule allow_;
};

}  // namespace km::shell
