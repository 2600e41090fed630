// This computer's name for its own records: the device part of its collector bucket ids and the
// name of its folder in the sync folder. It is taken once, from util::device_name (COMPUTERNAME,
// else the host name), and kept in the settings, so that a later change of the host name moves,
// hides and deletes nothing, and the sync pass never mistakes this computer's folder for a
// peer's. A database kept before this takes the name it was always read with, so nothing moves.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "storage/event_repo.h"
#include "storage/sqlite.h"

namespace km::storage {

inline constexpr std::string_view kOwnDeviceKey = "device_name";
inline constexpr std::string_view kOwnDeviceTokenKey = "device_token";
// The names this device went by before a rename, oldest first, as a JSON list.
inline constexpr std::string_view kFormerDeviceNamesKey = "device_former_names";

// The kept name; taken and stored on the first call (also when the kept one is not a name fit to
// be a folder's, which this program never stores). The caller holds the Db lock.
Result<std::string> own_device_name(sqlite::Connection& conn);

// What tells this installation apart from another computer that goes by the same name (32 hex
// digits, drawn at random on the first call and kept in the settings). It travels with the
// database, so a database moved to a new computer stays the same device. Other when the random
// source fails (nothing is stored then).
Result<std::string> own_device_token(sqlite::Connection& conn);

// Stretches of this device's records, by event id, that stay under the name it leaves.
using KeptUnderOldName = std::map<int64_t, std::vector<EventSpan>>;

// Gives this device a new kept name: its collector buckets and their records move to the
// buckets of the new name, except the stretches in kept, which stay in the old name's buckets
// (a record is cut where they end; a bucket left without records goes). The old name joins the
// former names. The name must be fit to name a folder and must not be a device's whose buckets
// the database holds (a peer's). The caller holds the Db lock and runs it inside a transaction of
// its own, so that all of it is written or nothing.
Result<void> rename_own_device(sqlite::Connection& conn, std::string_view name,
                               const KeptUnderOldName& kept = {});

// The names this device went by before, oldest first; an unreadable list counts as none.
Result<std::vector<std::string>> former_device_names(sqlite::Connection& conn);

// How many times this process renamed the device: a writer that keeps bucket ids of the kept
// name reads them again when it changed (read under the Db lock).
uint64_t own_device_renames();

}  // namespace km::storage
