#include "storage/event_scan.h"

namespace km::storage {
namespace {

// With few buckets, reading the table in id order once per bucket is cheaper than the bucket
// index, whose rows would then be sorted by id in a temporary tree as large as the bucket.
constexpr size_t kWholeTableBucketLimit = 8;

}  // namespace

BucketScanPath scan_path_for(size_t bucket_count) {
  return bucket_count <= kWholeTableBucketLimit ? BucketScanPath::WholeTable
                                                : BucketScanPath::BucketIndex;
}

Result<BucketEventScan> BucketEventScan::open(sqlite::Connection& conn, std::string_view bucket_id,
                                              BucketScanPath path) {
  auto rows = conn.query(path == BucketScanPath::WholeTable
                             ? "SELECT id, starttime, endtime, data FROM events NOT INDEXED "
                               "WHERE bucket_id = ?1 ORDER BY id ASC"
                             : "SELECT id, starttime, endtime, data FROM events "
                               "WHERE bucket_id = ?1 ORDER BY id ASC",
                         bucket_id);
  if (!rows) return fail(rows.error());
  return BucketEventScan(std::move(*rows));
}

Result<std::optional<StoredEvent>> BucketEventScan::next() {
  if (done_) return std::optional<StoredEvent>();
  auto row = rows_.step();
  if (!row) return fail(row.error());
  if (!*row) {
    done_ = true;
    return std::optional<StoredEvent>();
  }
  return std::optional<StoredEvent>(StoredEvent{rows_.column_int64(0), rows_.column_int64(1),
                                                rows_.column_int64(2), rows_.column_text(3)});
}

}  // namespace km::storage
