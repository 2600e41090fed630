#include "support/damaged_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "model/database.h"
#include "support/db_fixture.h"

namespace km::testing {

void write_damaged_database(const std::filesystem::path& data_dir) {
  int64_t page_size = 0;
  int64_t root = 0;
  {
    auto conn = must(model::open_database(data_dir));
    must(conn.run("INSERT INTO buckets(id, type, created) VALUES ('b', 'x', 'now')"));
    for (int i = 0; i < 400; ++i) {
      must(conn.run(
          "INSERT INTO events(bucket_id, starttime, endtime, data) VALUES ('b', ?1, ?2, ?3)",
          int64_t{i}, int64_t{i + 1}, std::string(200, 'x')));
    }
    page_size = query_int(conn, "PRAGMA page_size");
    root = query_int(conn, "SELECT rootpage FROM sqlite_master WHERE name = 'events'");
  }
  std::fstream file(data_dir / storage::kDatabaseFileName,
                    std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file);
  file.seekp((root - 1) * page_size);
  const std::string garbage(static_cast<size_t>(page_size), '\x5a');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

}  // namespace km::testing
