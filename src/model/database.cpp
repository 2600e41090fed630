#include "model/database.h"

#include "app/app_paths.h"
#include "model/categories.h"
#include "model/exclude_rules.h"
#include "model/model_catalog.h"
#include "storage/event_repo.h"
#include "storage/screenshot_repo.h"
#include "storage/settings_repo.h"
#include "storage/settings_seed.h"

namespace km::model {

using storage::get_setting;
using storage::set_setting;
using storage::setting_is_true;

Result<void> migrate_llm_model_key(sqlite::Connection& conn) {
  auto done = setting_is_true(conn, "llm_model_key_migrated");
  if (!done) return fail(done.error());
  if (*done) return {};
  auto current = get_setting(conn, "llm_model");
  if (!current) return fail(current.error());
  if (!*current) {
    auto legacy = get_setting(conn, "ollama_model");
    if (!legacy) return fail(legacy.error());
    if (*legacy) {
      const bool known = model::find_catalog_entry(**legacy) != nullptr;
      auto written = set_setting(conn, "llm_model",
                                 known ? std::string_view(**legacy) : storage::kDefaultLlmModel);
      if (!written) return written;
    }
  }
  return set_setting(conn, "llm_model_key_migrated", "true");
}

Result<void> repair_screenshot_texts_once(sqlite::Connection& conn) {
  auto done = setting_is_true(conn, "screenshot_texts_repaired");
  if (!done) return fail(done.error());
  if (*done) return {};
  return sqlite::in_transaction(conn, [&]() -> Result<void> {
    if (auto repaired = storage::repair_screenshot_texts(conn); !repaired) {
      return fail(repaired.error());
    }
    return set_setting(conn, "screenshot_texts_repaired", "true");
  });
}

Result<void> run_data_steps(sqlite::Connection& conn) {
  using Step = Result<void> (*)(sqlite::Connection&);
  // The order matters: a legacy model key wins over the default, and the language is known
  // before anything is seeded in it.
  static constexpr Step kSteps[] = {
      migrate_llm_model_key,        storage::seed_default_settings, storage::seed_language,
      model::seed_categories,       model::migrate_category_rules,  model::migrate_exclude_apps,
      repair_screenshot_texts_once,
  };
  for (Step step : kSteps) {
    if (auto done = step(conn); !done) return done;
  }
  return {};
}

Result<void> prepare_database(sqlite::Connection& conn) {
  if (auto migrated = storage::run_schema_migrations(conn); !migrated) return migrated;
  if (auto indexed = storage::ensure_event_indexes(conn); !indexed) return indexed;
  return run_data_steps(conn);
}

Result<sqlite::Connection> open_database(const std::filesystem::path& data_dir,
                                         const CheckHandover& run_check, FileCheckAtOpen check_at) {
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  std::filesystem::create_directories(data_dir / "reports", ignored);
  std::filesystem::create_directories(data_dir / "screenshots", ignored);

  const std::filesystem::path path = data_dir / storage::kDatabaseFileName;
  if (path.native().find('\0') != std::string::npos) {
    return fail(AppError::db("path contains a NUL character"));
  }
  std::error_code size_error;
  const auto size = std::filesystem::file_size(path, size_error);
  const bool holds_something = !size_error && size > 0;
  auto conn = sqlite::Connection::open(path);
  if (!conn) return conn;
  if (!holds_something || check_at == FileCheckAtOpen::Skip) {
    if (auto prepared = prepare_database(*conn); !prepared) return fail(prepared.error());
    return conn;
  }
  // Before the first write: a damaged table would otherwise take the migrations' and the
  // index's writes and then fail every read and write of the collector in silence. The check's
  // read keeps every write out until the verdict.
  auto check = storage::FileCheck::begin(*conn);
  if (!check) return fail(check.error());
  if (run_check) {
    run_check(*check);
  } else if (auto checked = (*check)->run(); !checked) {
    return fail(checked.error());
  }
  const uint64_t turned_back = conn->lock_waits()->writes_turned_back();
  auto prepared = prepare_database(*conn);
  if (prepared) return conn;
  if (conn->lock_waits()->writes_turned_back() != turned_back) {
    // Something to write, and the check still runs. A file whose settings can be read is
    // opened as it is, and its steps run after the verdict; the start reads it meanwhile.
    if (auto version = storage::user_version(*conn); version && *version >= 1) {
      (*check)->defer_preparation();
      return conn;
    }
    if (auto verdict = (*check)->wait_verdict(); !verdict) return fail(verdict.error());
    prepared = prepare_database(*conn);
    if (prepared) return conn;
  }
  // A refused file fails the writes that met it; the refusal is what the open tells.
  if (auto verdict = (*check)->wait_verdict(); !verdict) return fail(verdict.error());
  return fail(prepared.error());
}

bool database_in_use(const AppError& error) { return sqlite::is_busy_error(error); }

Result<sqlite::Connection> open_app_database() {
  auto data_dir = app::app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  return open_database(*data_dir);
}

}  // namespace km::model
