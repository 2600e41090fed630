#include "storage/own_device.h"

#include <fmt/format.h>

#include "storage/settings_repo.h"
#include "util/device.h"
#include "util/log.h"
#include "util/random_hex.h"

namespace km::storage {

Result<std::string> own_device_name(sqlite::Connection& conn) {
  auto kept = get_setting(conn, kOwnDeviceKey);
  if (!kept) return fail(kept.error());
  if (*kept && util::is_safe_device_name(**kept)) return std::move(**kept);
  std::string name = util::device_name();
  if (*kept) {
    log::warn("km::storage::own_device",
              fmt::format("the kept device name is not fit to name a folder; taking {}", name));
  }
  if (auto stored = set_setting(conn, kOwnDeviceKey, name); !stored) return fail(stored.error());
  return name;
}

Result<std::string> own_device_token(sqlite::Connection& conn) {
  auto kept = get_setting(conn, kOwnDeviceTokenKey);
  if (!kept) return fail(kept.error());
  if (*kept && !(*kept)->empty()) return std::move(**kept);
  // Drawn with the Db lock held: a source that fails for good ends the call instead of holding it.
  auto token = util::try_random_hex(16);
  if (!token) return fail(token.error());
  if (auto stored = set_setting(conn, kOwnDeviceTokenKey, *token); !stored) {
    return fail(stored.error());
  }
  return std::move(*token);
}

}  // namespace km::storage
