#include "app/app_paths.h"

#include <cstdlib>

namespace km::app {

Result<std::filesystem::path> app_data_dir() {
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / kAppIdentifier;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
  }
  return fail_other("データフォルダーを特定できません: HOME が設定されていません");
}

}  // namespace km::app
