// The update commands: the state the page's update block shows, the check of the release feed
// (at start and on request) and the installation of the release it found. Every change of the
// state is announced as "update-state-changed".
//
// check_for_update, install_update and startup_update_check run off the main thread (they wait
// for the network); the others are quick. None holds a lock while it waits.
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/db.h"
#include "updater/install.h"
#include "updater/module.h"

namespace km::commands {

inline constexpr const char* kUpdateStateChangedEvent = "update-state-changed";

// Publishes to the page through the application's events.
updater::StatePublisher update_publisher(const app::App& app);

updater::UpdateState get_update_state(const updater::UpdateModule& module);
updater::UpdateState dismiss_update(const app::App& app, updater::UpdateModule& module);
bool is_update_supported(const updater::UpdateModule& module);

// This build: the project version it was configured with and the processor it was compiled for.
updater::RunningBuild running_build();

// Asks the feed, as running_build(), when the build has one and `go` is set, unless a check or an
// installation is under way; returns the state it ended with ("checking" and then the result are
// published). The request ends at once, as "failed" with "network", when `cancel` or the module's
// stop_transfers() (the program's end) stops it.
updater::UpdateState check_and_download_update(updater::UpdateModule& module, const app::App& app,
                                               bool go, std::stop_token cancel = {});

// The setting `update_check_enabled` decides whether a check runs; unreadable settings reject.
Result<updater::UpdateState> check_for_update(const app::App& app, app::Db& db,
                                              updater::UpdateModule& module);

// The check at start: unreadable settings count as "check". Looks up Db and UpdateModule; `cancel`
// is its task's stop.
void startup_update_check(const app::App& app, std::stop_token cancel = {});

// This process as the target of an installation, restarted with `args`: the model engine
// registered in `app` stops for the hand-over and, should the new program not start, takes
// calls again.
updater::InstallTarget program_install_target(std::shared_ptr<app::App> app,
                                              std::vector<std::string> args);

// Downloads and installs the pending release through the target (null: none is known). Returns
// only when it does not install; the state then says why. Stopped as a check is.
updater::UpdateState install_update(const app::App& app, updater::UpdateModule& module,
                                    const updater::InstallTarget* target,
                                    std::stop_token cancel = {});

}  // namespace km::commands
