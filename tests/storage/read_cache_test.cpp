// The read cache parses a stored text once, and never serves a value the database no longer
// holds: not after a write of this connection, a rollback, another connection's commit or a
// reopen.
#include "storage/read_cache.h"

#include <gtest/gtest.h>

#include "model/database.h"
#include "repo_fixture.h"
#include "storage/settings_repo.h"

namespace km::storage {
namespace {

class ReadCacheTest : public km::testing::RepoTest {
 protected:
  // The stored "categories" text, "parsed" by counting.
  Result<std::string> read(sqlite::Connection& conn) {
    return sqlite::cached_read<std::optional<std::string>, std::string>(
        conn, "test", [&] { return get_setting(conn, "categories"); },
        [this](const std::optional<std::string>& text) -> Result<std::string> {
          ++parses;
          return text.value_or("none");
        });
  }
  int parses = 0;
};

TEST_F(ReadCacheTest, ParsesOnceUntilTheSourceChanges) {
  ASSERT_TRUE(set_setting(conn(), "categories", "a"));
  EXPECT_EQ(*read(conn()), "a");
  EXPECT_EQ(*read(conn()), "a");
  // Other writes make the cache look again, but an equal source is not parsed again.
  ASSERT_TRUE(set_setting(conn(), "language", "en"));
  EXPECT_EQ(*read(conn()), "a");
  EXPECT_EQ(parses, 1);
  ASSERT_TRUE(set_setting(conn(), "categories", "b"));
  EXPECT_EQ(*read(conn()), "b");
  EXPECT_EQ(parses, 2);
}

TEST_F(ReadCacheTest, NothingReadInsideARolledBackTransactionSurvivesIt) {
  ASSERT_TRUE(set_setting(conn(), "categories", "committed"));
  EXPECT_EQ(*read(conn()), "committed");
  {
    auto tx = sqlite::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(set_setting(conn(), "categories", "rolled back"));
    EXPECT_EQ(*read(conn()), "rolled back");
  }  // rolled back
  EXPECT_EQ(*read(conn()), "committed");
}

TEST_F(ReadCacheTest, SeesCommitsOfOtherConnectionsAndForgetsClosedOnes) {
  ASSERT_TRUE(set_setting(conn(), "categories", "mine"));
  EXPECT_EQ(*read(conn()), "mine");
  {
    auto other = km::testing::must(model::open_database(data_dir()));
    ASSERT_TRUE(set_setting(other, "categories", "theirs"));
  }
  EXPECT_EQ(*read(conn()), "theirs");
  // Connections opened one after the other may get the same handle; none inherits entries.
  for (const char* value : {"first", "second"}) {
    ASSERT_TRUE(set_setting(conn(), "categories", value));
    auto fresh = km::testing::must(model::open_database(data_dir()));
    EXPECT_EQ(*read(fresh), value);
  }
}

}  // namespace
}  // namespace km::storage
