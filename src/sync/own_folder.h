// This device's own folder in the sync folder: whether a pass may write over it, and taking its
// documents back into the database when the folder holds a later state of this device than the
// database does (a database restored from a backup or copied to another computer, or this
// computer set up again).
//
// The claim file counts the passes that wrote there (its generation); the database keeps the
// count of its own last pass. A claim ahead of the database was written by a pass this database
// never made, so writing over its documents would take back from the peers what that pass
// published.
//
// Such a state may be one this device left behind, or another installation of its name may still
// write there (a second computer of the same name, a live copy of the database). The first
// refused pass notes how the folder looks; if it changes afterwards, the other installation is
// live and only a name of this device's own is offered, never the other's records. A take-back
// only adds what the database lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/db.h"
#include "storage/sqlite.h"
#include "util/app_error.h"

namespace km::sync {

// The settings key of the count of this database's passes that wrote into the folder.
inline constexpr std::string_view kSyncGenerationKey = "sync_generation";

// What the database knows of its own publishing.
struct OwnPublishing {
  std::string device;  // this device's kept name
  std::string token;   // this installation's
  uint64_t generation = 0;
  std::optional<int64_t> last_run_at;  // sync_last_run_at, when it reads as a time
};

// Read through the caller's locked connection; the token is drawn on the first call.
Result<OwnPublishing> read_own_publishing(sqlite::Connection& conn);

enum class OwnFolderState {
  Writable,
  // The claim names another installation: another computer of the same name, or this computer
  // before it was set up again.
  OtherInstallation,
  // A pass this database did not make wrote there last.
  Later,
};

// Judged from the claim; a folder whose claim counts no passes (none, or one an earlier version
// wrote) is judged by the export time of its newest day document against the database's last
// pass. Reads the folder, not the database. Other when the claim cannot be read.
Result<OwnFolderState> own_folder_state(std::string_view folder, const OwnPublishing& own);

// The pass's error for a folder it does not write over (state is not Writable).
AppError own_folder_refusal(OwnFolderState state, std::string_view device);

// What the page offers for this device's folder while the pass does not write over it.
enum class FolderOffer {
  None,      // the pass writes
  Checking,  // refused a short while ago: whether another installation still writes there is
             // not known yet
  TakeBack,  // nobody wrote there since the first refusal: a state of this device left behind
  NewName,   // another installation writes there: this one goes on under a name of its own
};

// How long the folder must stay as the first refused pass found it before its records are
// offered: a live installation writes there within its sync interval.
inline constexpr int64_t kRefusalQuietSecs = 600;

// The settings key of what the first refused pass found ("since", "seen", "live").
inline constexpr std::string_view kSyncRefusalKey = "sync_refusal";

// Compares the folder with what the first refused pass found there (noted now when nothing is),
// and says what to offer. Reads the folder without the lock, then takes it.
Result<FolderOffer> watch_refusal(app::Db& db, std::string_view folder, const OwnPublishing& own,
                                  int64_t now_secs);

// A name this device could go on under in the folder: the host name when it is no longer the
// kept one, else the kept name followed by "-2", "-3" and so on; one no folder there and no
// device of the database has. None when there is none up to "-99".
Result<std::optional<std::string>> free_device_name(app::Db& db, std::string_view folder,
                                                    const OwnPublishing& own);

// Whether the name is free in the folder (no device folder of that name).
bool free_in_folder(std::string_view folder, std::string_view name);

// What a take-back did.
struct TakeBack {
  int64_t days = 0;       // days whose missing records were added
  int64_t kept_days = 0;  // days on which records the folder holds stayed out as deleted
  bool rules = false;     // whether this device's categories or exclusion rules came back
};

// Takes back what the database lacks of this device's state in the folder, deleting nothing:
// of each of this device's day documents exported after the database's last pass, the records
// no record here covers and no deletion took (apply_own_sync_doc), on every day; the deletions
// are those kept here and those the documents carry, which are kept here from then on. And of
// its rules document each list whose version is newer than the local one, as a peer's is
// adopted. Then counts the folder's state as this database's and claims the folder for this
// installation. The caller holds the sync pass (no pass runs meanwhile), not the Db lock; now
// is the pass's RFC 3339 time.
Result<TakeBack> take_back_own_documents(app::Db& db, std::string_view folder,
                                         std::string_view start_of_day, std::string_view now);

}  // namespace km::sync
