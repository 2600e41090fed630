// UpdateModule: the one update state of the process, the release the last successful check
// found (the pending update), and the feed configuration this build carries.
//
// Thread-safe. The state and the pending release have a lock each; neither is held while the
// other is taken, while an event is published, or while a download or check is awaited.
// Publishing happens after the state lock is released, so two concurrent changes may reach the
// page in the opposite order; the stored state is always the one written last.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>

#include "updater/feed.h"
#include "updater/state.h"

namespace km::updater {

// Where every stored state goes next: the page's "update-state-changed" event in the program.
using StatePublisher = std::function<void(const UpdateState& state)>;

class UpdateModule {
 public:
  // `configured` is updater_configured() of the plug-in section the feed settings come from.
  UpdateModule(FeedConfig feed, bool configured)
      : feed_(std::move(feed)), configured_(configured) {}

  bool configured() const { return configured_; }
  const FeedConfig& feed() const { return feed_; }

  UpdateState current_state() const;

  // Stores the state, then publishes it; returns it.
  UpdateState emit_state(const StatePublisher& publish, UpdateState next);

  // Stores and publishes `next` only when no check or installation is under way; the test and
  // the store are one step, so two requests arriving together cannot both start. Busy: the
  // stored state, nothing published.
  std::expected<UpdateState, UpdateState> claim_state(const StatePublisher& publish,
                                                      UpdateState next);

  std::optional<ReleaseRecord> pending_update() const;
  void set_pending_update(std::optional<ReleaseRecord> release);

  // Ends the check or download under way and makes every later one fail at once: the program's
  // end, which must not wait for a slow network. For good; returns at once.
  void stop_transfers() { transfers_stop_.request_stop(); }
  // What the transfers of a check or an installation watch.
  std::stop_token transfers_stop() const { return transfers_stop_.get_token(); }

 private:
  FeedConfig feed_;
  bool configured_ = false;
  mutable std::mutex state_mutex_;
  UpdateState state_;
  mutable std::mutex pending_mutex_;
  std::optional<ReleaseRecord> pending_;
  std::stop_source transfers_stop_;  // thread-safe by itself
};

// The feed settings of a plug-in section (plug-in name → settings): the "updater" entry's
// endpoints and public key.
FeedConfig feed_config(const nlohmann::ordered_json& plugin_section);

// The module of a plug-in section: its feed, state "idle", no pending update.
std::shared_ptr<UpdateModule> new_update_module(const nlohmann::ordered_json& plugin_section);

}  // namespace km::updater
