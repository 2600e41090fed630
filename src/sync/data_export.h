// The JSON export and import of every bucket and event, streamed both ways: memory stays flat
// however many events there are.
//
// The export holds the Db lock while it reads and writes (rows go to the file as they are read)
// and replaces the file atomically, so a failed export leaves the previous file as it was; the
// temporaries that killed exports left beside the target are removed by the next one. The
// import holds the Db lock and one transaction while it reads the file: a file that fails
// anywhere leaves the database as it was. Both run on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/db.h"
#include "util/app_error.h"

namespace km::sync {

// The export form of a stored created text: integer seconds as RFC 3339, anything else as is.
std::string export_created(std::string_view created);

// The stored form of an imported created text: RFC 3339 or integer seconds as decimal seconds;
// Other otherwise.
Result<std::string> import_created(std::string_view created);

// A stored event an export left out: its data is not JSON.
struct LeftOutEvent {
  int64_t id = 0;
  int64_t starttime = 0;  // Unix seconds
  bool operator==(const LeftOutEvent&) const = default;
};

// What an export wrote: the path, and the events it could not read, the first kNamedLeftOut of
// them by id and start.
struct ExportResult {
  std::string path;
  int64_t left_out = 0;
  std::vector<LeftOutEvent> named_left_out;
};
inline constexpr size_t kNamedLeftOut = 20;

// Writes every bucket and event to path. An event whose stored data is not JSON is left out, so
// that one damaged record does not cost the export of all the others; the result names it.
Result<ExportResult> export_data(app::Db& db, std::string_view path);

// The largest export document an import reads.
inline constexpr uint64_t kImportFileMaxBytes = uint64_t{1} << 30;

// Adds the file's buckets and events (path: absolute, ".json", a regular file of at most
// kImportFileMaxBytes); returns how many event rows were inserted. Of each event only the
// stretches that no stored event of the bucket with equal data covers go in, so nothing is
// stored twice; the first keeps the event's id unless it is taken. Page addresses are trimmed
// as the collector trims them (model/page_address.h) before they are compared and stored.
Result<int64_t> import_data(app::Db& db, std::string_view path);

}  // namespace km::sync
