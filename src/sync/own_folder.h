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
// write there (a second computer of the same name, a live copy of the database). Every pass that
// writes leaves a sign of life in the claim, a pass with nothing new as well. Which of the two it
// is, the user says: this computer, restored or reinstalled, takes its records back, or another
// computer goes on under a name of its own. The offer says when the other installation last
// wrote and recommends by what the folder shows now: whether it wrote within its quiet time. A
// take-back only adds what the database lacks.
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
  int64_t interval_secs = 300;         // sync_interval, as the interval task reads it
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

// How long an installation that writes nothing is still taken as running: two of its sync
// intervals and ten minutes more (a file-sync tool's delay, a computer asleep for a while).
inline constexpr int64_t kRefusalQuietSecs = 600;
int64_t quiet_secs_of(int64_t interval_secs);

// How far the clock of another computer may be from this one's (a wrong zone, a clock never
// set): until this device has watched the folder for a quiet time, a last write the other says
// it made longer ago than the quiet time and this allowance is taken as long past.
inline constexpr int64_t kClockAllowanceSecs = 6 * 3600;

// What the page offers for this device's folder while the pass does not write over it: the
// choice between taking its records back and going on under a name of this computer's own.
struct FolderOffer {
  bool refused = false;  // false: the pass writes there, nothing is offered
  // When the installation that holds the folder last wrote there, by its own clock: its claim's
  // last pass, or for an earlier version's claim the export time of its newest document.
  std::optional<int64_t> last_wrote;
  // Whether it is taken as running now, judged from the folder as it is: it was seen writing
  // within its quiet time, or, while this device has watched for less than that, it says it
  // wrote within the clock allowance. Going on under a name of its own is recommended then,
  // taking the records back otherwise.
  bool live = false;
  // Whether this device itself saw it write within its quiet time (not only its own word).
  bool seen_writing = false;
  int64_t quiet_secs = kRefusalQuietSecs;
};

// The settings key of what the refused passes found ("since": the first of them, "seen": the
// folder's state as last found, "changed": when this device last saw that change).
inline constexpr std::string_view kSyncRefusalKey = "sync_refusal";

// Compares the folder with what the refused passes found there (noting it), and says what to
// offer. Reads the folder without the lock, then takes it.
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
