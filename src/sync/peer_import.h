// Bringing other devices' day documents into this database.
//
// A document replaces, inside its import range, the events of the buckets of the device that
// wrote it, and nothing else: it is taken only from the folder named after its device and the
// file named after its date, each bucket must belong to that device by its id and type, and
// this device's own records are never touched. The caller holds the Db lock.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/deletion_log.h"
#include "storage/sqlite.h"
#include "sync/day_doc.h"
#include "sync/folder.h"

namespace km::sync {

// Applies every peer day document of the listing, passing over the folder of `self` (this
// device's kept name, storage::own_device_name); failures are logged, never returned. The
// result names the documents that failed to apply (worth trying again).
std::vector<std::string> import_peer_docs(sqlite::Connection& conn, const FolderListing& listing,
                                          std::string_view self, std::string_view start_of_day);

// Applies one document in one transaction: all of it or nothing.
Result<void> apply_sync_doc(sqlite::Connection& conn, const SyncDoc& doc,
                            std::string_view start_of_day);

// What taking back one of this device's own documents did.
struct OwnDocTaken {
  int64_t added = 0;       // records added
  bool held_back = false;  // whether a deletion kept some of the document's records out
};

// Takes one of this device's own documents (its device must be this device's kept name, byte for
// byte) back, in one transaction, adding only what the database lacks: inside its range and
// before it was exported, the stretches of its events that no record of the same bucket covers
// and no deletion took go in, whatever those records say; nothing stored is changed or deleted.
Result<OwnDocTaken> apply_own_sync_doc(sqlite::Connection& conn, const SyncDoc& doc,
                                       std::string_view start_of_day,
                                       std::span<const storage::Deletion> deletions);

// The range a document replaces: [range_from, range_to) when both are given and plausible for
// the logical day [day_start, day_end), else the logical day.
std::pair<int64_t, int64_t> import_range(const SyncDoc& doc, int64_t day_start, int64_t day_end);

// Seconds of a duration: rounded half away from zero, saturated, negative and NaN as 0.
int64_t duration_secs(double duration);

}  // namespace km::sync
