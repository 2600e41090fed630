// The buckets table: one row per stream of events (a device's window, away or web record).
// Free functions over the open connection; the caller holds the Db lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/sqlite.h"

namespace km::storage {

struct Bucket {
  std::string id;
  std::string type;
  std::string created;  // kept as written, never parsed
  bool operator==(const Bucket&) const = default;
};

// Creates the bucket unless the id exists; an existing row keeps its type and created text.
Result<void> ensure_bucket(sqlite::Connection& conn, std::string_view id, std::string_view type,
                           std::string_view created);

// Every bucket, ascending by id (byte order).
Result<std::vector<Bucket>> list_buckets(sqlite::Connection& conn);

// The ids of the buckets of exactly this type, ascending.
Result<std::vector<std::string>> bucket_ids_by_type(sqlite::Connection& conn,
                                                    std::string_view type);

}  // namespace km::storage
