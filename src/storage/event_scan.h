// Reads every event of a bucket in id order one row at a time, so that a writer of all events
// (the JSON export) holds one row in memory rather than the bucket.
//
// A scan borrows the connection: the caller holds the Db lock for its whole life.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "storage/event_repo.h"
#include "storage/sqlite.h"

namespace km::storage {

// How a scan reaches the bucket's rows.
enum class BucketScanPath {
  BucketIndex,  // the rows of the bucket through its index, then sorted by id
  WholeTable,   // the whole table in id order, keeping the bucket's rows
};

// The cheaper path when every bucket of the database is read in turn.
BucketScanPath scan_path_for(size_t bucket_count);

class BucketEventScan {
 public:
  static Result<BucketEventScan> open(sqlite::Connection& conn, std::string_view bucket_id,
                                      BucketScanPath path);

  // The next event; none after the last, and on every call after that.
  Result<std::optional<StoredEvent>> next();

 private:
  explicit BucketEventScan(sqlite::Statement rows) : rows_(std::move(rows)) {}
  sqlite::Statement rows_;
  // SQLite starts a finished statement over when it is stepped again.
  bool done_ = false;
};

}  // namespace km::storage
