#include "deeplink/deep_links.h"

#include <nlohmann/json.hpp>

#include "app/app_config.h"
#include "control/window_events.h"
#include "deeplink_parser/route.h"
#include "page/url_parts.h"

namespace km::deeplink {
namespace {

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> link_of_arguments(std::span<const std::string> args,
                                             std::string_view scheme) {
  if (args.size() != 2) return std::nullopt;
  const auto url = page::split_url(args[1]);
  if (!url || !equals_ascii_case_insensitive(url->scheme, scheme)) return std::nullopt;
  return args[1];
}

void DeepLinks::set_start_arguments(std::span<const std::string> args) {
  auto link = link_of_arguments(args, scheme_);
  if (!link) return;
  MutexLock lock(mutex_);
  current_ = std::move(link);
}

void DeepLinks::handle_arguments(std::span<const std::string> args) {
  auto link = link_of_arguments(args, scheme_);
  if (!link) return;
  std::vector<Listener> listeners;
  {
    MutexLock lock(mutex_);
    current_ = *link;
    listeners = listeners_;
  }
  // Listeners run without the lock: they may ask for current() again.
  const std::string payload = nlohmann::json::array({*link}).dump();
  for (const auto& listener : listeners) listener(payload);
}

std::optional<std::string> DeepLinks::current() const {
  MutexLock lock(mutex_);
  return current_;
}

void DeepLinks::listen(Listener listener) {
  MutexLock lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void handle_deep_link(const LinkTargets& targets, std::string_view scheme,
                      std::span<const std::string> urls) {
  for (const auto& url : urls) {
    const auto route = parse_deep_link_route(scheme, url);
    if (!route) continue;
    control::raise_main_window(targets.window);
    if (targets.app != nullptr) targets.app->emit("deep-link", std::string(route_name(*route)));
  }
}

void on_deep_link_urls(const LinkTargets& targets, std::string_view payload) {
  const auto list = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!list.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& item : list) {
    if (!item.is_string() || !page::split_url(item.get_ref<const std::string&>())) return;
    urls.push_back(item.get<std::string>());
  }
  handle_deep_link(targets, app::kDeepLinkScheme, urls);
}

void on_second_instance(const LinkTargets& targets, std::span<const std::string> args,
                        std::string_view /*working_dir*/) {
  if (targets.links != nullptr) targets.links->handle_arguments(args);
  control::raise_main_window(targets.window);
}

}  // namespace km::deeplink
