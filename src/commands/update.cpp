#include "commands/update.h"

#include <limits>

#include "app/app_config.h"
#include "llm/engine.h"
#include "model/settings.h"
#include "util/log.h"

namespace km::commands {
namespace {

using updater::UpdateErrorKind;
using updater::UpdatePhase;
using updater::UpdateState;

constexpr std::string_view kLogTarget = "km::updater";

// The setting update_check_enabled; the settings error when they cannot be read.
Result<bool> read_go_flag(app::Db& db) {
  auto guard = db.lock();
  auto settings = model::load_shared_settings(guard.conn());
  if (!settings) return fail(std::move(settings.error()));
  return (*settings)->update_check_enabled;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

std::optional<uint8_t> download_percent(uint64_t downloaded, std::optional<uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  uint64_t scaled = downloaded > std::numeric_limits<uint64_t>::max() / 100
                        ? std::numeric_limits<uint64_t>::max()
                        : downloaded * 100;
  return static_cast<uint8_t>(std::min<uint64_t>(scaled / *total, 100));
}

// Stops when the module's transfers are stopped (the program's end) or the caller's own stop is
// requested (its task is aborted), whichever comes first.
class TransferStop {
 public:
  TransferStop(const updater::UpdateModule& module, std::stop_token cancel)
      : on_end_(module.transfers_stop(), Request{&source_}),
        on_cancel_(std::move(cancel), Request{&source_}) {}
  std::stop_token token() const { return source_.get_token(); }

 private:
  struct Request {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<Request> on_end_;
  std::stop_callback<Request> on_cancel_;
};

}  // namespace

updater::StatePublisher update_publisher(const app::App& app) {
  return [&app](const UpdateState& state) {
    app.emit(kUpdateStateChangedEvent, nlohmann::json(updater::state_to_wire(state)));
  };
}

UpdateState get_update_state(const updater::UpdateModule& module) { return module.current_state(); }

UpdateState dismiss_update(const app::App& app, updater::UpdateModule& module) {
  return module.emit_state(update_publisher(app), updater::phase_state(UpdatePhase::Idle));
}

bool is_update_supported(const updater::UpdateModule& module) { return module.configured(); }

updater::RunningBuild running_build() {
  updater::RunningBuild build;
  build.version = std::string(app::kVersion);
  return build;
}

UpdateState check_and_download_update(updater::UpdateModule& module, const app::App& app, bool go,
                                      std::stop_token cancel) {
  if (!module.configured() || !go) return module.current_state();
  auto publish = update_publisher(app);
  auto claimed = module.claim_state(publish, updater::phase_state(UpdatePhase::Checking));
  if (!claimed) return claimed.error();

  const TransferStop stop(module, std::move(cancel));
  auto found = updater::check_feed(module.feed(), running_build(), stop.token());
  UpdateState next;
  if (!found) {
    log::warn(kLogTarget, "更新確認に失敗: " + found.error().text);
    next = updater::failed_state(found.error().kind);
  } else if (!*found) {
    module.set_pending_update(std::nullopt);
    next = updater::phase_state(UpdatePhase::UpToDate);
  } else {
    next = updater::available_state((*found)->version, (*found)->notes);
    module.set_pending_update(std::move(*found));
  }
  return module.emit_state(publish, std::move(next));
}

Result<UpdateState> check_for_update(const app::App& app, app::Db& db,
                                     updater::UpdateModule& module) {
  auto go = read_go_flag(db);
  if (!go) return fail(std::move(go.error()));
  return check_and_download_update(module, app, *go);
}

void startup_update_check(const app::App& app, std::stop_token cancel) {
  auto db = app.try_state<app::Db>();
  auto module = app.try_state<updater::UpdateModule>();
  if (!db || !module) return;
  bool go = read_go_flag(*db).value_or(true);
  (void)check_and_download_update(*module, app, go, std::move(cancel));
}

updater::InstallTarget program_install_target(std::shared_ptr<app::App> app,
                                              std::vector<std::string> args) {
  // The model server is stopped first, so that the new program finds its port free; a
  // hand-over, not the program's end, since the old program may have to go on.
  return updater::running_program_target(
      std::move(args),
      [app] {
        if (auto engine = app->try_state<llm::LlmEngine>()) engine->stop_for_hand_over();
      },
      [app] {
        if (auto engine = app->try_state<llm::LlmEngine>()) engine->resume_after_hand_over();
      });
}

UpdateState install_update(const app::App& app, updater::UpdateModule& module,
                           const updater::InstallTarget* target, std::stop_token cancel) {
  auto publish = update_publisher(app);
  auto release = module.pending_update();
  if (!release) {
    auto claimed = module.claim_state(publish, updater::failed_state(UpdateErrorKind::Unknown));
    return claimed ? *claimed : claimed.error();
  }
  UpdateState downloading = updater::phase_state(UpdatePhase::Downloading);
  downloading.version = release->version;
  downloading.downloaded_bytes = 0;
  auto claimed = module.claim_state(publish, downloading);
  if (!claimed) return claimed.error();

  auto fail_with = [&](const updater::UpdateFailure& failure) {
    log::warn(kLogTarget, "更新の適用に失敗: " + failure.text);
    return module.emit_state(publish, updater::failed_state(failure.kind));
  };
  if (target == nullptr) {
    return fail_with(
        {UpdateErrorKind::Unknown, "Failed to determine updater package extract path."});
  }
  uint64_t downloaded = 0;
  auto on_piece = [&](uint64_t length, std::optional<uint64_t> total) {
    downloaded = saturating_add(downloaded, length);
    UpdateState progress = downloading;
    progress.downloaded_bytes = downloaded;
    progress.total_bytes = total;
    progress.percent = download_percent(downloaded, total);
    module.emit_state(publish, std::move(progress));
  };
  const TransferStop stop(module, std::move(cancel));
  auto installed =
      updater::download_and_install(*release, module.feed(), *target, on_piece, stop.token());
  if (!installed) return fail_with(installed.error());
  // Only a scripted hand-over comes back: the new program runs in the process's place.
  return module.current_state();
}

}  // namespace km::commands
