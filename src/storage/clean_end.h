// What the program records of the database file when it ends cleanly, and what the next start
// learns from it: whether the whole-file check can find anything.
//
// The check (storage/file_check) reads the whole file, which takes tens of seconds for a large
// one that is not in the page cache. It can only find damage that came in since the last time
// the file was known sound: through an end that was not clean (a crash, a power loss, a write
// cut off), or a change made while the program was not running (a copy put back, a restore,
// another tool). A clean end records the file as it left it; a start that finds the same file
// skips the check, and one that finds no record, or another file, runs it before its first
// write. Damage that needs neither (the disk itself) is looked for rarely, in idle time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "util/app_error.h"

namespace km::storage {

inline constexpr const char* kCleanEndFileName = "kestrowmark.clean-end";

// How often the file is checked when nothing else calls for it.
inline constexpr int64_t kCheckEverySecs = int64_t{30} * 86'400;

// The database file as the file system and its header tell it: what changes with every write.
struct DatabaseFileState {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  // The header's file change counter, which every committed write counts up.
  uint32_t change_counter = 0;
  // A rollback journal lies beside it: a write was not finished.
  bool journal = false;
  bool operator==(const DatabaseFileState&) const = default;
};

struct CleanEnd {
  DatabaseFileState file;
  // The last check of the file that passed, in Unix seconds; 0 when none is known.
  int64_t checked_at = 0;
};

// The database file in the data folder now; none when there is none (or it is empty).
std::optional<DatabaseFileState> database_file_state(const std::filesystem::path& data_dir);

// Reads the record of the last clean end and removes it, so that an end that is not clean leaves
// none behind. None when there is no record or it cannot be read.
std::optional<CleanEnd> take_clean_end(const std::filesystem::path& data_dir);

// Writes the record beside the database, replacing any earlier one whole.
Result<void> record_clean_end(const std::filesystem::path& data_dir, const CleanEnd& end);

enum class CheckReason {
  NewFile,              // nothing to check: no file, or an empty one
  NoCleanEnd,           // the last end was not clean, or left no record
  ChangedWhileStopped,  // the file is not the one the last clean end left
  Due,                  // unchanged, but not checked for kCheckEverySecs
  NotDue,               // unchanged and checked lately
};

struct CheckPlan {
  CheckReason reason = CheckReason::NewFile;
  // The last check known to have passed (now for a new file).
  int64_t checked_at = 0;
  // Before the start's first write (otherwise in idle time when due, or not at all).
  bool at_start() const {
    return reason == CheckReason::NoCleanEnd || reason == CheckReason::ChangedWhileStopped;
  }
};

CheckPlan plan_file_check(const std::optional<DatabaseFileState>& file,
                          const std::optional<CleanEnd>& last_end, int64_t now_secs);

// For the log: why the check runs or not.
const char* check_reason_text(CheckReason reason);

}  // namespace km::storage
