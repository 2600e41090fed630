// Why the last statement on a connection failed, in the terms a writer acts on: a full disk, a
// file or folder that takes no writes, another program holding the file, a file replaced under
// the program, or a row that names one that is gone.
#pragma once

#include "storage/sqlite.h"

namespace km::storage {

enum class WriteFailureKind {
  Other,
  DiskFull,
  ReadOnly,
  Locked,
  FileReplaced,
  MissingReference,  // a foreign key names a row that is gone
};

// Read right after the failing statement, before another runs on the connection.
WriteFailureKind last_write_failure(const sqlite::Connection& conn);

}  // namespace km::storage
