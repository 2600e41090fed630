// The shared sync folder on disk: reading what the pass needs of it, and writing this device's
// files into it atomically.
//
// Only the names the sync format defines are read: in each device folder at the top, the day
// documents "<YYYY-MM-DD>.json" and "rules.json". Everything else (the marker, files that
// file-sync tools leave, such as their temporary and conflict copies, deeper folders) is
// ignored. Callable from any thread; nothing here touches the database.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/app_error.h"

namespace km::sync {

// Files larger than this are not read (skipped with the read-failure warning).
inline constexpr uint64_t kMaxSyncFileBytes = 64ull << 20;

inline constexpr std::string_view kRulesFileName = "rules.json";

// The file in a device folder that names the installation writing there; no reader of the
// documents looks at it.
inline constexpr std::string_view kOwnerFileName = ".kestrowmark-device";

inline constexpr std::string_view kMarkerFileName = ".kestrowmark-sync";
inline constexpr std::string_view kMarkerText = "kestrowmark-sync\n";

// (key, text): key = "<folder>/<file>", text = the whole file as UTF-8.
using FolderListing = std::vector<std::pair<std::string, std::string>>;

// True for "YYYY-MM-DD" naming a real date, written exactly as the writer writes it.
bool is_day_key(std::string_view text);

// A file name of a device folder that the pass reads: a day document or the rules document.
bool is_sync_file_name(std::string_view name);

// What tells a file's version apart without reading it.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
using FileStamps = std::map<std::string, FileStamp>;

// The stamp of a file (links not followed); none when it cannot be read.
std::optional<FileStamp> stamp_of(const std::string& path);

// A sync file as the listing found it: its name and, when it could be read, its stamp (links
// followed).
struct SyncFolderFile {
  std::string name;
  std::optional<FileStamp> stamp;
  // Why its open would be refused, judged from its status as read_sync_file judges the opened
  // file (gone, not a regular file, a FIFO or a link to one, above kMaxSyncFileBytes); none when
  // the pass reads it. The pass skips such a file with the read-failure warning and the settings
  // view leaves it out.
  std::optional<std::string> refused;
};

// A device folder and its sync files, in enumeration order.
struct DeviceFolder {
  std::string device;
  std::vector<SyncFolderFile> files;
};

// The device folders of the sync folder, in enumeration order, with the names of their sync
// files; nothing is read. What the pass reads and the settings view lists: hidden folders (those
// of file-sync tools), names that cannot be a device's, files and links are left out (a link is
// logged). An unlistable folder counts as empty. Never fails.
std::vector<DeviceFolder> list_sync_folder(std::string_view folder);

// The text of folder/device/name: a regular file (the open never waits on a FIFO or a device)
// of at most kMaxSyncFileBytes that is valid UTF-8; else the reason, for the log.
std::expected<std::string, std::string> read_sync_file(std::string_view folder,
                                                       std::string_view device,
                                                       std::string_view name);

// The start of folder/device/name for a reader that needs only that: the file is opened as
// read_sync_file opens it and read gets a stream that fetches it a chunk at a time as it is
// consumed, ending after limit bytes or at the file's end (or at a read error). No UTF-8 check:
// the reader judges the bytes it consumes. The reason when the file cannot be opened.
std::expected<void, std::string> read_sync_file_start(
    std::string_view folder, std::string_view device, std::string_view name, uint64_t limit,
    const std::function<void(std::istream&)>& read);

// Called with "<device>/<name>" before read_sync_file or read_sync_file_start reads it; for
// tests that follow how much a caller holds at once. Set it while no pass runs; an empty
// function removes it.
void set_sync_read_observer(std::function<void(std::string_view key)> observer);

// Every device folder's sync files in enumeration order, read whole. An unreadable, oversized or
// non-UTF-8 file is logged and left out. Never fails. A day document whose stamp equals its
// entry in unchanged is not read (nor listed); stamps, when given, receives the stamp of every
// day document listed.
FolderListing read_sync_folder(std::string_view folder, const FileStamps* unchanged = nullptr,
                               FileStamps* stamps = nullptr);

// Logs the warning of a sync file that could not be read.
void warn_unreadable(std::string_view key, std::string_view reason);

// Writes folder/relative_path atomically (util::write_file_atomically: a temporary of this
// writer's own, created exclusively beside the target, flushed and renamed over it). The device
// folder is created when missing and refused when it is a link. Other with the file's path and
// the operating system's text on failure.
Result<void> write_sync_file(std::string_view folder, std::string_view relative_path,
                             std::string_view text);

// A temporary of write_sync_file last changed longer ago than this was left by a writer that
// died (killed, the power lost); no write takes that long.
inline constexpr int64_t kAbandonedTemporarySecs = 3600;

// Removes from device's own folder the temporaries of write_sync_file (util::is_temporary_name)
// that are regular files last modified kAbandonedTemporarySecs or more before now_secs: nothing
// else reuses their names, and the file-sync tool would copy them to every peer for ever. A
// younger one may be another writer's, mid-write, and stays; links are neither followed nor
// removed, nor is anything outside that folder. Logs what it removed; never fails.
void remove_abandoned_temporaries(std::string_view folder, std::string_view device,
                                  int64_t now_secs);

// The marker that setting the folder up writes at its top. A folder without it is not the sync
// folder (an unmounted share leaves its empty mount point), unless it is adoptable.
enum class FolderPresence {
  Marked,
  // No marker, but this device's folder there holds its claim or day documents: a folder set
  // up by an earlier version whose marker went missing. The pass writes the marker.
  Adoptable,
  Unmarked,
};
FolderPresence folder_presence(std::string_view folder, std::string_view device);

// Whether the marker is there (a regular file, links followed).
bool has_marker(std::string_view folder);

// Writes the marker file (through a new file and a rename, never through a link).
Result<void> write_marker(std::string_view folder);

// What the claim file of this device's folder says: the installation that writes there, the
// count of its passes that wrote there, and, as its sign of life, when its last pass ran (by its
// own clock) and how many seconds it waits between passes. An earlier version's claim holds the
// token alone, or the token and the count.
struct FolderClaim {
  std::string token;
  std::optional<uint64_t> generation = std::nullopt;
  std::optional<int64_t> passed_at = std::nullopt;  // Unix seconds
  std::optional<int64_t> interval_secs = std::nullopt;
  bool operator==(const FolderClaim&) const = default;
};

// The claim of device's folder; none when there is no claim file. Other with the reason when it
// cannot be read.
Result<std::optional<FolderClaim>> read_claim(std::string_view folder, std::string_view device);

// The claim's text: the token on the first line (all an earlier version writes and reads), then
// "generation <n>", "passed <RFC 3339 time>" and "interval <seconds>" (lines an earlier version
// skips).
std::string claim_text(const FolderClaim& claim);
std::optional<FolderClaim> parse_claim(std::string_view text);

Result<void> write_claim(std::string_view folder, std::string_view device,
                         const FolderClaim& claim);

}  // namespace km::sync
