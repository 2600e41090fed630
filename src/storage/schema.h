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

// Brings user_version up to kSchemaVersion in one transaction; refuses a newer file.
Result<void> run_schema_migrations(sqlite::Connection& conn);

}  // namespace km::storage
