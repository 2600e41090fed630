#include "util/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace km::util {
namespace {

namespace fs = std::filesystem;

using km::testing::slurp;

// Everything in the folder other than the named files: stray temporary files.
std::vector<std::string> others_in(const fs::path& folder, const std::string& keep) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != keep) found.push_back(entry.path().filename().string());
  }
  return found;
}

TEST(WriteFileAtomically, CreatesAndReplacesWithoutLeftovers) {
  km::testing::TempDir dir;
  const fs::path target = dir.path() / "out.csv";
  ASSERT_TRUE(write_file_atomically(target, std::string("first\0bytes", 11)));
  EXPECT_EQ(slurp(target), std::string("first\0bytes", 11));
  ASSERT_TRUE(write_file_atomically(target, "second"));
  EXPECT_EQ(slurp(target), "second");
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(slurp(target), "");
  EXPECT_TRUE(others_in(dir.path(), "out.csv").empty());
}

TEST(WriteFileAtomically, KeepsThePermissionsOfTheReplacedFile) {
  km::testing::TempDir dir;
  const fs::path target = dir.path() / "kept.json";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(write_file_atomically(target, "new"));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteFileAtomically, FailureLeavesThePreviousFile) {
  km::testing::TempDir dir;
  const fs::path target = dir.path() / "precious.json";
  ASSERT_TRUE(write_file_atomically(target, "previous content"));

  // A file-size limit makes the write itself fail half way (also for root), as a full disk
  // would.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  auto result = write_file_atomically(target, "new content that does not fit");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AppError::other(os_error_text(EFBIG)));
  EXPECT_EQ(slurp(target), "previous content");
  EXPECT_TRUE(others_in(dir.path(), "precious.json").empty());

  // A target that is a folder is refused before anything is written.
  fs::create_directory(dir.path() / "folder.json");
  auto onto_folder = write_file_atomically(dir.path() / "folder.json", "x");
  ASSERT_FALSE(onto_folder.has_value());
  EXPECT_EQ(onto_folder.error().detail, os_error_text(EISDIR));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.json"));
  EXPECT_EQ(others_in(dir.path(), "precious.json").size(), 1u);  // only the folder
}

TEST(WriteFileAtomically, LongestFileNameStillWorks) {
  km::testing::TempDir dir;
  const fs::path target = dir.path() / (std::string(250, 'n') + ".json");
  ASSERT_TRUE(write_file_atomically(target, "[]"));
  EXPECT_EQ(slurp(target), "[]");
}

TEST(WriteFileAtomically, MissingFolderIsReported) {
  km::testing::TempDir dir;
  auto result = write_file_atomically(dir.path() / "missing" / "out.csv", "x");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AppError::other(os_error_text(ENOENT)));
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(WriteFileAtomically, TemporaryNamesAreRecognisedExactly) {
  // What this process makes, and what another process or a clock-drawn mark makes.
  const std::string made = next_temporary_name();
  EXPECT_TRUE(is_temporary_name(made)) << made;
  EXPECT_NE(next_temporary_name(), made);
  struct Case {
    const char* name;
    bool temporary;
  };
  for (const Case& c : {
           Case{".km-4242-0a1b2c3d4e5f-7.tmp", true},
           Case{".km-1-f-0.tmp", true},
           Case{".km-99999-0a1b2c3d4e5f-123456789.tmp", true},
           Case{"2025-03-09.json.tmp", false},           // the earlier shared name
           Case{".km-4242-0A1B2C3D4E5F-7.tmp", false},   // the mark is lower-case
           Case{".km-4242-0a1b2c3d4e5f0-7.tmp", false},  // a mark is at most 12 digits
           Case{".km-4242--7.tmp", false},
           Case{".km--0a1b-7.tmp", false},
           Case{".km-4242-0a1b-.tmp", false},
           Case{".km-4242-0a1b.tmp", false},
           Case{".km-42x-0a1b-7.tmp", false},
           Case{".km-4242-0a1b-7x.tmp", false},
           Case{".km-4242-0a1b-7-8.tmp", false},
           Case{".km-4242-0a1b-7.tmp~", false},
           Case{".km-4242-0a1b-7.TMP", false},
           Case{"km-4242-0a1b-7.tmp", false},
           Case{".km-.tmp", false},
           Case{"rules.json.kmexport-ABC123", false},
       }) {
    EXPECT_EQ(is_temporary_name(c.name), c.temporary) << c.name;
  }
}

TEST(ReadFileBytes, ReadsWholeFileOrReportsTheSystemError) {
  km::testing::TempDir dir;
  const fs::path file = dir.path() / "in.json";
  std::string big(200000, 'x');
  big[123456] = '\0';
  ASSERT_TRUE(write_file_atomically(file, big));
  auto read = read_file_bytes(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, big);

  auto missing = read_file_bytes(dir.path() / "nope.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), AppError::other("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace km::util
