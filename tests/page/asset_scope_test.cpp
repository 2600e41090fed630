// The asset scheme serves the screenshots folder and nothing else of the data folder.
#include "page/asset_scope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "support/special_files.h"
#include "support/temp_dir.h"

namespace km::page {
namespace {

namespace fs = std::filesystem;

class AssetScopeTest : public km::testing::DataDirTest {
 protected:
  void SetUp() override {
    shots_ = data_dir() / "screenshots";
    fs::create_directories(shots_ / "2026-01-02");
    touch(shots_ / "2026-01-02" / "1767312000000.webp");
    touch(shots_ / "2026-01-02" / "1767312000000_mon1.webp");
    touch(data_dir() / "kestrowmark.db");
    fs::create_directories(data_dir() / "screenshots-old");
    touch(data_dir() / "screenshots-old" / "a.webp");
    fs::create_symlink(data_dir() / "kestrowmark.db", shots_ / "db.webp");
    fs::create_symlink(shots_ / "2026-01-02" / "1767312000000.webp", shots_ / "inside.webp");
    fs::create_symlink(data_dir(), shots_ / "up");
  }

  static void touch(const fs::path& file) { std::ofstream(file) << "RIFF"; }

  fs::path shots_;
};

TEST_F(AssetScopeTest, ServesFilesAtAnyDepthOfTheScreenshotsFolder) {
  for (const auto& name :
       {"2026-01-02/1767312000000.webp", "2026-01-02/1767312000000_mon1.webp", "inside.webp",
        "2026-01-02//1767312000000.webp", "./2026-01-02/1767312000000.webp"}) {
    auto served = resolve_screenshot_asset(shots_, (shots_.string() + "/" + name));
    ASSERT_TRUE(served) << name << ": " << served.error().message;
    EXPECT_TRUE(fs::equivalent(*served, shots_ / "2026-01-02" / "1767312000000.webp") ||
                fs::equivalent(*served, shots_ / "2026-01-02" / "1767312000000_mon1.webp"));
  }
}

TEST_F(AssetScopeTest, RefusesEverythingElseWithTheScopeText) {
  const std::string cases[] = {
      (data_dir() / "kestrowmark.db").string(),
      (shots_ / ".." / "kestrowmark.db").string(),
      (shots_ / "2026-01-02" / ".." / "2026-01-02" / "1767312000000.webp").string(),
      (shots_ / "db.webp").string(),  // a link out of the folder
      (shots_ / "up" / "kestrowmark.db").string(),
      (data_dir() / "screenshots-old" / "a.webp").string(),  // a sibling sharing the prefix
      shots_.string(),                                       // the folder itself
      shots_.string() + "/",
      "screenshots/2026-01-02/1767312000000.webp",  // not absolute
      "/etc/passwd",
      "",
  };
  for (const auto& requested : cases) {
    auto served = resolve_screenshot_asset(shots_, requested);
    ASSERT_FALSE(served) << requested;
    EXPECT_EQ(served.error().kind, AssetRefusal::OutOfScope) << requested;
    EXPECT_EQ(served.error().message,
              "asset protocol not configured to allow the path: " + requested);
  }
}

TEST_F(AssetScopeTest, AMissingFileInsideTheFolderIsNotFound) {
  auto served = resolve_screenshot_asset(shots_, (shots_ / "2026-01-03" / "1.webp").string());
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error().kind, AssetRefusal::NotFound);
  auto folder = resolve_screenshot_asset(shots_, (shots_ / "2026-01-02").string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, AssetRefusal::NotFound);
}

TEST_F(AssetScopeTest, ServesOnlyTheProgramsImagesOpenedWithoutWaitingAndWithinTheLimit) {
  const fs::path day = shots_ / "2026-01-02";
  std::ofstream(day / "notes.txt") << "private";
  km::testing::make_fifo(day / "fifo.webp");
  km::testing::make_sparse_file(day / "huge.webp", uint64_t{2} << 30);
  struct Case {
    std::string requested;
    std::optional<AssetRefusal> refusal;
  };
  const Case cases[] = {
      {(day / "1767312000000.webp").string(), std::nullopt},
      {(day / "notes.txt").string(), AssetRefusal::OutOfScope},
      {(day / "1767312000000.webp").string() + std::string(1, '\0'), AssetRefusal::OutOfScope},
      {(day / "a\nb.webp").string(), AssetRefusal::OutOfScope},
      {(day / "fifo.webp").string(), AssetRefusal::NotFound},
      {(day / "huge.webp").string(), AssetRefusal::TooLarge},
  };
  for (const auto& c : cases) {
    // A wait on the FIFO would hang here; it must be refused at once.
    auto opened = open_screenshot_asset(shots_, c.requested);
    if (!c.refusal) {
      ASSERT_TRUE(opened) << opened.error().message;
      EXPECT_EQ(opened->size(), 4u);
      EXPECT_GE(opened->fd(), 0);
      continue;
    }
    ASSERT_FALSE(opened) << c.requested;
    EXPECT_EQ(opened.error().kind, *c.refusal) << c.requested << ": " << opened.error().message;
    EXPECT_EQ(opened.error().message.find('\0'), std::string::npos);
  }
}

TEST_F(AssetScopeTest, AMissingScreenshotsFolderRefusesEverything) {
  fs::remove_all(shots_);
  EXPECT_FALSE(resolve_screenshot_asset(shots_, (shots_ / "a.webp").string()));
}

TEST(PercentDecode, DecodesSequencesAndRefusesMalformedOnes) {
  EXPECT_EQ(percent_decode("%2Fhome%2Fu%2Fa%20b.webp"), "/home/u/a b.webp");
  EXPECT_EQ(percent_decode("%E7%94%BB%E5%83%8F"), "画像");
  EXPECT_EQ(percent_decode("plain"), "plain");
  EXPECT_EQ(percent_decode("%2f%2F"), "//");
  EXPECT_EQ(percent_decode(""), "");
  for (const char* bad : {"%", "%2", "%zz", "a%0", "%00", "x%2Fy%"}) {
    EXPECT_EQ(percent_decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace km::page
