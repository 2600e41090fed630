#include "shell/navigation_policy.h"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/guarded.h"
#include "shell/page_process.h"

namespace km::shell {
namespace {

// True when the decision was taken here; false leaves it to WebKit (which lets it happen).
gboolean decide(const NavigationPolicy::Rule& allow, WebKitPolicyDecision* decision,
                WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool link_click =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  bool external_gesture = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                          (link_click && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0 &&
                           (modifiers & (GDK_META_MASK | GDK_MOD1_MASK)) == 0 &&
                           webkit_navigation_action_get_mouse_button(action) == 1);
  bool web_address = uri.starts_with("http:") || uri.starts_with("https:") ||
                     uri.starts_with("mailto:") || uri.starts_with("tel:");
  if (external_gesture && web_address) {
    // Links meant for a new window open in the system's handler, never in this view.
    webkit_policy_decision_ignore(decision);
    GError* error = nullptr;
    GAppLaunchContext* context = new_outside_launch_context();
    if (!g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) {
      g_clear_error(&error);
    }
    g_object_unref(context);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (allow && !allow(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  // A navigation that could not be decided does not happen.
  return guarded(
      "a navigation of the page",
      [&] { return decide(*static_cast<const NavigationPolicy::Rule*>(data), decision, type); },
      [&](std::string_view) -> gboolean {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      });
}

}  // namespace

void NavigationPolicy::attach(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &allow_);
}

}  // namespace km::shell
