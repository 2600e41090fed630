// The database schema: its file name, its versions and the migrations between them.
#pragma once

#include <span>
#include <string_view>

#include "storage/sqlite.h"

namespace km::storage {

inline constexpr const char* kDatabaseFileName = "kestrowmark.db";
inline constexpr int kSchemaVersion = 6;

// The SQL batches of the schema versions 1 to 6, each applied forwards only.
std::span<const std::string_view> schema_migrations();

// SQLite's quick check of the whole file (every table and index b-tree, without comparing an
// index with its table): a damaged file is refused with the first problem it names, before
// anything is written into it. Reads only.
Result<void> check_database_file(sqlite::Connection& conn);

// The schema version the file has (0 for a new one).
Result<int64_t> user_version(sqlite::Connection& conn);

// Brings user_version up to kSchemaVersion in one transaction; refuses a newer file.
Result<void> run_schema_migrations(sqlite::Connection& conn);

}  // namespace km::storage
