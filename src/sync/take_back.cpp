#include "sync/take_back.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "sync/own_folder.h"
#include "sync/pass.h"
#include "sync/pass_settings.h"
#include "util/time.h"

namespace km::sync {

Result<nlohmann::ordered_json> take_back_sync_documents(app::Db& db, const util::Clock& clock) {
  TakeBack taken;
  {
    MutexLock one_pass(pass_mutex);
    auto settings = read_pass_settings(db);
    if (!settings) return fail(settings.error());
    if (auto* outcome = std::get_if<SyncOutcome>(&*settings)) {
      auto result = sync_run_result(*outcome);
      result["documents"] = 0;
      result["keptDays"] = 0;
      result["rules"] = false;
      return result;
    }
    const auto& pass = std::get<PassSettings>(*settings);
    if (!is_folder_to_look_at(pass)) {
      if (!pass.folder.starts_with('/')) {
        return fail_other(fmt::format("the sync folder must be an absolute path: {}", pass.folder));
      }
      return fail_other(fmt::format(
          "the sync folder {} is not there (a share that is not mounted?)", pass.folder));
    }
    // The user's choice, whatever the offer recommends: this computer, restored or reinstalled,
    // takes its records back even while the installation that wrote them looks as if it were
    // running (a file-sync tool that brought its last claim late, an old computer that passed
    // once more during a migration).
    auto took = take_back_own_documents(db, pass.folder, pass.start_of_day,
                                        util::rfc3339_from_secs(clock.now_secs()));
    if (!took) return fail(took.error());
    taken = *took;
  }
  auto outcome = run_sync(db, clock);
  if (!outcome) return fail(outcome.error());
  auto result = sync_run_result(*outcome);
  result["documents"] = taken.days;
  result["keptDays"] = taken.kept_days;
  result["rules"] = taken.rules;
  return result;
}

}  // namespace km::sync
