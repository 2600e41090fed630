// The quick check of the database file on a connection of its own, so that the program's
// connection can read (the start's settings, the page's first views) while it runs.
//
// From begin() to the verdict the check's connection holds a read of the file, and while any
// connection reads, SQLite lets no other one write into the file: a write of the program's
// connection gives up at once (LockWaits), rolled back whole, and its caller tries again after
// the verdict. A damaged file keeps that read until the check is dropped, and the program's
// waits are stopped: every write it tries fails, and nothing reaches the file. Thread-safe.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "storage/schema.h"
#include "storage/sqlite.h"
#include "util/mutex.h"

namespace km::storage {

class FileCheck {
 public:
  // Opens the writer's file read-only and begins the read; from then on the writer's writes
  // are turned back until the verdict. The writer reads first, which rolls back what an ended
  // program left half written (a read-only connection cannot). An error when the file cannot be
  // read (another program holds it).
  static Result<std::shared_ptr<FileCheck>> begin(sqlite::Connection& writer);

  FileCheck(const FileCheck&) = delete;
  FileCheck& operator=(const FileCheck&) = delete;
  // Ends the read. A check that has not passed stops the writer's waits and leaves it marked as
  // waiting for the check (the collector keeps its samples); but without the read a write could
  // reach the file, so keep a refused check as long as its writer may write.
  ~FileCheck();

  // SQLite's quick check of the whole file (see check_database_file); seconds on a large file
  // that is not in the page cache. Success lets the writes go on; a damaged file is refused
  // with the first problem named; an interrupted check says so and lets nothing through. Once.
  Result<void> run();

  // Waits for run()'s verdict (an interrupted check's at once).
  Result<void> wait_verdict();

  // The program ends: a check running stops at once with an error.
  void interrupt();

  // A check that nothing has to wait for (the file is known sound from the start, this one
  // only looks for damage that came since) stops at once for a write: its verdict is an error
  // that refuses nothing, and the writes go on.
  void give_way();
  // run() ended for a write (not for a damage it found).
  bool gave_way() const { return stopped_for_a_write_; }

  // The open that began the check met something to write (a migration, a data step) and left
  // it for after the verdict; whoever runs the check then runs them (model::prepare_database).
  void defer_preparation() { preparation_deferred_ = true; }
  bool preparation_deferred() const { return preparation_deferred_; }

 private:
  // The check itself, run without the lock: only run() and the destructor close the connection.
  Result<void> check_unlocked() KM_NO_THREAD_SAFETY_ANALYSIS { return check_database_file(conn_); }

  FileCheck(sqlite::Connection conn, std::shared_ptr<sqlite::LockWaits> writer)
      : conn_(std::move(conn)), writer_(std::move(writer)) {}

  Mutex mutex_;
  // Closed (read ended) once the check has passed.
  sqlite::Connection conn_ KM_GUARDED_BY(mutex_);
  // Seen by the check's own progress calls, so that a stop asked just before it began counts.
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> gave_way_{false};
  std::atomic<bool> stopped_for_a_write_{false};
  bool passed_ KM_GUARDED_BY(mutex_) = false;
  std::optional<Result<void>> verdict_ KM_GUARDED_BY(mutex_);
  CondVar verdict_given_;
  std::shared_ptr<sqlite::LockWaits> writer_;
  std::atomic<bool> preparation_deferred_{false};
};

}  // namespace km::storage
