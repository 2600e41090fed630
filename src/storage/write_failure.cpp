#include "storage/write_failure.h"

#include <sqlite3.h>

namespace km::storage {

WriteFailureKind last_write_failure(const sqlite::Connection& conn) {
  const int code = conn.handle() != nullptr ? sqlite3_extended_errcode(conn.handle()) : SQLITE_OK;
  if (code == SQLITE_READONLY_DBMOVED) return WriteFailureKind::FileReplaced;
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return WriteFailureKind::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      return WriteFailureKind::ReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return WriteFailureKind::Locked;
    case SQLITE_IOERR:
      // A journal the folder refuses to take is a read-only folder to the user.
      if (code == SQLITE_IOERR_ACCESS || code == SQLITE_IOERR_DIR_FSYNC) {
        return WriteFailureKind::ReadOnly;
      }
      return WriteFailureKind::Other;
    case SQLITE_CONSTRAINT:
      return code == SQLITE_CONSTRAINT_FOREIGNKEY ? WriteFailureKind::MissingReference
                                                  : WriteFailureKind::Other;
    default:
      return WriteFailureKind::Other;
  }
}

}  // namespace km::storage
