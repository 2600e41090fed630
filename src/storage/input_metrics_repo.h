// The input_metrics table: keystroke, click and mouse-travel counts per collection interval.
//
// Free functions over the open connection; the caller holds the Db lock. Times are Unix
// milliseconds.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/sqlite.h"

namespace km::storage {

struct InputMetric {
  int64_t started_at = 0;
  int64_t ended_at = 0;
  int64_t key_count = 0;
  int64_t click_count = 0;
  int64_t move_px = 0;
  bool operator==(const InputMetric&) const = default;
};

Result<void> insert_input_metrics(sqlite::Connection& conn, const InputMetric& metric);

// Rows that started in [from, to), ascending by start.
Result<std::vector<InputMetric>> input_metrics_between(sqlite::Connection& conn, int64_t from,
                                                       int64_t to);

// Deletes whole rows overlapping the open interval (from, to).
Result<int64_t> delete_input_metrics_range(sqlite::Connection& conn, int64_t from, int64_t to);

Result<int64_t> delete_all_input_metrics(sqlite::Connection& conn);

}  // namespace km::storage
