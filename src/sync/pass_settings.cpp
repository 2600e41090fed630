#include "sync/pass_settings.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "storage/settings_repo.h"
#include "sync/folder.h"
#include "util/log.h"

namespace km::sync {

Mutex pass_mutex;

Result<std::variant<SyncOutcome, PassSettings>> read_pass_settings(app::Db& db) {
  using Value = std::variant<SyncOutcome, PassSettings>;
  auto guard = db.lock();
  auto enabled = storage::setting_is_true(guard.conn(), "sync_enabled");
  if (!enabled) return fail(enabled.error());
  if (!*enabled) return Value(SyncOutcome::Disabled);
  auto folder = storage::get_setting(guard.conn(), "sync_folder");
  if (!folder) return fail(folder.error());
  if (!*folder || (*folder)->empty()) return Value(SyncOutcome::NoFolder);
  auto start_of_day = storage::start_of_day_setting(guard.conn());
  if (!start_of_day) return fail(start_of_day.error());
  auto own = read_own_publishing(guard.conn());
  if (!own) return fail(own.error());
  return Value(PassSettings{std::move(**folder), std::move(*start_of_day), std::move(*own)});
}

bool is_folder_to_look_at(const PassSettings& pass) {
  if (!pass.folder.starts_with('/')) return false;
  struct stat info {};
  return stat(pass.folder.c_str(), &info) == 0 &&
         folder_presence(pass.folder, pass.own.device) != FolderPresence::Unmarked;
}

Result<std::optional<PassSettings>> folder_to_look_at(app::Db& db) {
  auto settings = read_pass_settings(db);
  if (!settings) return fail(settings.error());
  auto* pass = std::get_if<PassSettings>(&*settings);
  if (pass == nullptr || !is_folder_to_look_at(*pass)) return std::optional<PassSettings>();
  return std::optional(std::move(*pass));
}

void warn_unmarked(const std::string& folder) {
  log::warn("kestrowmark_lib::sync::scheduler",
            fmt::format("sync: the sync folder has no marker file {} (a share that is not "
                        "mounted?), skipping: {}",
                        kMarkerFileName, folder));
}

}  // namespace km::sync
