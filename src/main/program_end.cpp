#include "main/program_end.h"

#include "app/db.h"
#include "app/gen_state.h"
#include "llm/engine.h"
#include "reports/generation.h"
#include "updater/module.h"

namespace km::main {

void begin_program_end(const app::App& app) {
  // The run is cancelled before its server goes, so the requests cut off by the stop end as
  // cancelled rather than as the server's failure.
  if (auto gen = app.try_state<app::GenState>()) reports::end_generations(*gen);
  if (auto engine = app.try_state<llm::LlmEngine>()) engine->shutdown();
  // A feed or package that trickles in would hold the join of the tasks as long as the server
  // likes to go on sending.
  if (auto updates = app.try_state<updater::UpdateModule>()) updates->stop_transfers();
  // Another program may hold the database for as long as it likes: the tasks' statements stop
  // waiting for it and fail, which ends the tasks. What they had written stays.
  if (auto db = app.try_state<app::Db>()) db->lock_waits().stop();
}

}  // namespace km::main
