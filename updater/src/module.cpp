#include "updater/module.h"

#include "updater/configured.h"

namespace km::updater {

UpdateState UpdateModule::current_state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

UpdateState UpdateModule::emit_state(const StatePublisher& publish, UpdateState next) {
  {
    std::lock_guard lock(state_mutex_);
    state_ = next;
  }
  if (publish) publish(next);
  return next;
}

std::expected<UpdateState, UpdateState> UpdateModule::claim_state(const StatePublisher& publish,
                                                                  UpdateState next) {
  {
    std::lock_guard lock(state_mutex_);
    if (is_busy(state_.phase)) return std::unexpected(state_);
    state_ = next;
  }
  if (publish) publish(next);
  return next;
}

std::optional<ReleaseRecord> UpdateModule::pending_update() const {
  std::lock_guard lock(pending_mutex_);
  return pending_;
}

void UpdateModule::set_pending_update(std::optional<ReleaseRecord> release) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(release);
}

FeedConfig feed_config(const nlohmann::ordered_json& plugin_section) {
  FeedConfig feed;
  if (plugin_section.is_object()) {
    auto entry = plugin_section.find("updater");
    if (entry != plugin_section.end() && entry->is_object()) {
      if (auto endpoints = entry->find("endpoints");
          endpoints != entry->end() && endpoints->is_array()) {
        for (const auto& endpoint : *endpoints) {
          if (endpoint.is_string()) feed.endpoints.push_back(endpoint.get<std::string>());
        }
      }
      if (auto pubkey = entry->find("pubkey"); pubkey != entry->end() && pubkey->is_string()) {
        feed.pubkey = pubkey->get<std::string>();
      }
    }
  }
  return feed;
}

std::shared_ptr<UpdateModule> new_update_module(const nlohmann::ordered_json& plugin_section) {
  return std::make_shared<UpdateModule>(feed_config(plugin_section),
                                        updater_configured(plugin_section));
}

}  // namespace km::updater
