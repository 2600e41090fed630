// A database file of the program with a damaged table, as a failing disk leaves it.
#pragma once

#include <filesystem>

namespace km::testing {

// Opens the data folder's database, fills the events table with a few pages and writes garbage
// over the table's root page. The file still opens; SQLite's quick check refuses it.
void write_damaged_database(const std::filesystem::path& data_dir);

}  // namespace km::testing
